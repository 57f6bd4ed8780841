// mkdist TEMPLATE.INF STAGING OUT [FILE...]: builds a distribution folder
// (see distbuild.h); FILE names further files of the staging folder that go
// onto disk 1 compressed.
#include <cstdio>

#include "tools/mkdist/distbuild.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkdist TEMPLATE.INF STAGING OUT [FILE...]\n");
    return 2;
  }
  mkdist::Options o{argv[1], argv[2], argv[3], {}};
  for (int i = 4; i < argc; ++i) o.extra.emplace_back(argv[i]);
  const std::string why = mkdist::Build(o);
  if (!why.empty()) {
    std::fprintf(stderr, "mkdist: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
