// Inside the imaging library: the JPEG coder over the file callbacks. The
// coder keeps libjpeg's error unwinding (setjmp and longjmp) within
// functions whose frames hold plain data only, so that no C++ object is
// ever jumped over.
#pragma once

#include <memory>

#include "platform/imaging/lead.h"

namespace lead {

// The callbacks of an open file.
struct FileIo {
  LEADFILEREAD read = nullptr;
  LEADFILEWRITE write = nullptr;
  int handle = -1;
};

// A picture to code: rows top first, width * components bytes each, blue,
// green, red for three components.
struct EncodeJob {
  const BYTE* pixels = nullptr;
  LONG width = 0;
  LONG height = 0;
  int components = 3;  // 1 gray or 3 colour
  int quality = 75;
  bool fullChroma = false;
};

// Writes the JPEG of the job to the file; a LEAD_ code.
int EncodeJpeg(const EncodeJob& job, const FileIo& io);

// A decoding under way: libjpeg's state, freed with the object.
class Decoder {
 public:
  explicit Decoder(const FileIo& io);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads the header and starts decoding for nLoad (LEAD_LOAD_); refuses a
  // picture above the size cap. Afterwards Width, Height and Components
  // (1 palette or gray, 3 colour) describe the rows, and with one component
  // Palette holds the colours the rows index.
  int Start(int nLoad);
  // Decodes every row into pRows (Height rows of Width * Components bytes).
  int ReadRows(BYTE* pRows);

  LONG Width() const;
  LONG Height() const;
  int Components() const;
  std::vector<RGBQUAD> Palette() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace lead
