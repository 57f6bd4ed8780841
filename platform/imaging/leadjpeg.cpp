// The JPEG coder of the imaging library (libjpeg-turbo). Every function
// here that calls into libjpeg sets its own return point for the library's
// errors first and holds only plain data, so an error is a jump back to it
// that skips no destructor. libjpeg's messages are never printed.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// libjpeg's headers need size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/imaging/lead_impl.h"

namespace lead {

namespace {

constexpr std::size_t kIoBufferSize = 4096;

// libjpeg's error manager with the return point of the function under way.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int code;  // the LEAD_ code an error stands for
};

void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Warnings (corrupt data that libjpeg would patch over) refuse the picture.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = LEAD_ERR_READ;
    std::longjmp(err->jump, 1);
  }
}

void Silent(j_common_ptr) {}

// This coder writes one scan. A file may hold very many (a progressive scan
// may be repeated without end, each valid), and the decoder goes over the
// whole picture for each one: a tiny file could keep it busy for minutes.
// No picture this program or any ordinary writer makes comes near this.
constexpr int kMaxScans = 100;

void OnProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->code = LEAD_ERR_READ;
  std::longjmp(err->jump, 1);
}

void InitErrors(ErrorManager* err, int code) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = OnError;
  err->pub.emit_message = OnMessage;
  err->pub.output_message = Silent;
  err->code = code;
}

// ---------------------------------------------------------------- writing

struct Destination {
  jpeg_destination_mgr pub;
  LEADFILEWRITE write;
  int handle;
  JOCTET buffer[kIoBufferSize];
};

void DestInit(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBufferSize;
}

// Passes n bytes of the buffer on; a short write is a write error.
void Flush(j_compress_ptr cinfo, std::size_t n) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (n == 0) return;
  const LONG written = d->write(d->handle, d->buffer, static_cast<DWORD>(n));
  if (written < 0 || static_cast<std::size_t>(written) != n) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->code = LEAD_ERR_WRITE;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

boolean DestEmpty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  Flush(cinfo, kIoBufferSize);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = kIoBufferSize;
  return TRUE;
}

void DestTerm(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  Flush(cinfo, kIoBufferSize - d->pub.free_in_buffer);
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  Destination dest;
};

int Encode(EncodeState* s, const EncodeJob* job) {
  jpeg_compress_struct* cinfo = &s->cinfo;
  if (setjmp(s->err.jump) != 0) return s->err.code;
  cinfo->image_width = static_cast<JDIMENSION>(job->width);
  cinfo->image_height = static_cast<JDIMENSION>(job->height);
  cinfo->input_components = job->components;
  cinfo->in_color_space = job->components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  if (job->components == 3 && job->fullChroma) {
    cinfo->comp_info[0].h_samp_factor = 1;
    cinfo->comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(job->width) * static_cast<std::size_t>(job->components);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(job->pixels + cinfo->next_scanline * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return LEAD_SUCCESS;
}

// ---------------------------------------------------------------- reading

struct Source {
  jpeg_source_mgr pub;
  LEADFILEREAD read;
  int handle;
  JOCTET buffer[kIoBufferSize];
};

void SourceInit(j_decompress_ptr) {}

// The end of the file before the picture's end is an error, not the fake
// end marker that libjpeg's own readers insert.
boolean SourceFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  const LONG got = src->read(src->handle, src->buffer, kIoBufferSize);
  if (got <= 0 || static_cast<std::size_t>(got) > kIoBufferSize) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->code = LEAD_ERR_READ;
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  while (count > 0) {
    if (src->pub.bytes_in_buffer == 0) SourceFill(cinfo);
    const std::size_t n = static_cast<std::size_t>(count) < src->pub.bytes_in_buffer
                              ? static_cast<std::size_t>(count)
                              : src->pub.bytes_in_buffer;
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    count -= static_cast<long>(n);
  }
}

void SourceTerm(j_decompress_ptr) {}

}  // namespace

int EncodeJpeg(const EncodeJob& job, const FileIo& io) {
  auto* s = new (std::nothrow) EncodeState;
  if (s == nullptr) return LEAD_ERR_MEMORY;
  std::memset(s, 0, sizeof *s);
  InitErrors(&s->err, LEAD_ERR_MEMORY);
  s->cinfo.err = &s->err.pub;
  int result = LEAD_ERR_MEMORY;
  if (setjmp(s->err.jump) == 0) {
    jpeg_create_compress(&s->cinfo);
    s->dest.pub.init_destination = DestInit;
    s->dest.pub.empty_output_buffer = DestEmpty;
    s->dest.pub.term_destination = DestTerm;
    s->dest.write = io.write;
    s->dest.handle = io.handle;
    s->cinfo.dest = &s->dest.pub;
    result = Encode(s, &job);
  }
  jpeg_destroy_compress(&s->cinfo);
  delete s;
  return result;
}

struct Decoder::State {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  Source src;
  jpeg_progress_mgr progress;
  bool created;
};

Decoder::Decoder(const FileIo& io) : m_state(new State) {
  State* s = m_state.get();
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  InitErrors(&s->err, LEAD_ERR_MEMORY);
  s->cinfo.err = &s->err.pub;
  if (setjmp(s->err.jump) == 0) {
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->src.pub.init_source = SourceInit;
    s->src.pub.fill_input_buffer = SourceFill;
    s->src.pub.skip_input_data = SourceSkip;
    s->src.pub.resync_to_restart = jpeg_resync_to_restart;
    s->src.pub.term_source = SourceTerm;
    s->src.read = io.read;
    s->src.handle = io.handle;
    s->cinfo.src = &s->src.pub;
    s->progress.progress_monitor = OnProgress;
    s->cinfo.progress = &s->progress;
  }
}

Decoder::~Decoder() {
  if (m_state->created) jpeg_destroy_decompress(&m_state->cinfo);
}

int Decoder::Start(int nLoad) {
  State* s = m_state.get();
  if (!s->created) return LEAD_ERR_MEMORY;
  jpeg_decompress_struct* cinfo = &s->cinfo;
  s->err.code = LEAD_ERR_READ;
  if (setjmp(s->err.jump) != 0) return s->err.code;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return LEAD_ERR_READ;
  const bool gray = cinfo->jpeg_color_space == JCS_GRAYSCALE;
  if (nLoad == LEAD_LOAD_COLOR) {
    cinfo->out_color_space = JCS_EXT_BGR;
  } else if (!gray) {
    // The colormap then holds red, green, blue in that order.
    cinfo->out_color_space = JCS_RGB;
    cinfo->quantize_colors = TRUE;
    cinfo->desired_number_of_colors = 256;
  }
  const unsigned long long components = nLoad == LEAD_LOAD_COLOR ? 3 : 1;
  if (cinfo->image_width > 32767 || cinfo->image_height > 32767 ||
      static_cast<unsigned long long>(cinfo->image_width) * cinfo->image_height * components > LEAD_MAX_PIXEL_BYTES)
    return LEAD_ERR_MEMORY;
  cinfo->mem->max_memory_to_use = 2L * LEAD_MAX_PIXEL_BYTES;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != static_cast<int>(components)) return LEAD_ERR_READ;
  return LEAD_SUCCESS;
}

int Decoder::ReadRows(BYTE* pRows) {
  State* s = m_state.get();
  jpeg_decompress_struct* cinfo = &s->cinfo;
  s->err.code = LEAD_ERR_READ;
  if (setjmp(s->err.jump) != 0) return s->err.code;
  const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * cinfo->output_components;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = pRows + static_cast<std::size_t>(cinfo->output_scanline) * stride;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return LEAD_ERR_READ;
  }
  jpeg_finish_decompress(cinfo);
  return LEAD_SUCCESS;
}

LONG Decoder::Width() const { return static_cast<LONG>(m_state->cinfo.output_width); }
LONG Decoder::Height() const { return static_cast<LONG>(m_state->cinfo.output_height); }
int Decoder::Components() const { return m_state->cinfo.output_components; }

std::vector<RGBQUAD> Decoder::Palette() const {
  const jpeg_decompress_struct& c = m_state->cinfo;
  std::vector<RGBQUAD> pal;
  if (c.output_components != 1) return pal;
  if (c.quantize_colors && c.colormap != nullptr) {
    pal.resize(static_cast<std::size_t>(c.actual_number_of_colors));
    for (std::size_t i = 0; i < pal.size(); ++i) {
      pal[i].rgbRed = c.colormap[0][i];
      pal[i].rgbGreen = c.colormap[1][i];
      pal[i].rgbBlue = c.colormap[2][i];
    }
  } else {
    pal.resize(256);
    for (std::size_t i = 0; i < pal.size(); ++i)
      pal[i].rgbRed = pal[i].rgbGreen = pal[i].rgbBlue = static_cast<BYTE>(i);
  }
  return pal;
}

}  // namespace lead
