// Builds a distribution folder from a template PRODUCTS.INF and a staging
// folder of files under their distribution names.
//
// File lines whose date, size or version field is empty get the staged
// file's DOS date (YYYY-MM-DD), expanded size and file version; each file
// whose decompress field (or, when empty, the last STF_DECOMPRESS, which is
// on unless it says otherwise) asks for it goes out compressed under its
// "_" name, the others as they are, in the folder of their disk: disk 1 at
// the top, the others in the network path that [Source Media Descriptions]
// gives them. Each disk gets its tag file; PRODUCTS.INF goes to the top in
// code page 437 with CR LF line ends. Further files named (the launcher's
// own) go onto disk 1 compressed.
//
// Names and folders from the template are kept inside the output folder:
// an absolute path, a drive or ".." is an error, as is a file that the
// staging folder does not have.
#pragma once

#include <string>
#include <vector>

namespace mkdist {

struct Options {
  std::string templateFile;  // paths on this machine
  std::string staging;
  std::string output;
  std::vector<std::string> extra;  // names in the staging folder
};

// "" on success, else what went wrong (nothing is left half-written in
// place of a good file; the output folder may hold what was done so far).
std::string Build(const Options& options);

}  // namespace mkdist
