/*
 * Walks the chunks of a PNG held in memory, keeps the header fields and palette, and joins the
 * compressed data. Only then is the data inflated in one go and turned back into rows. Each row is
 * unfiltered first, with the help of the row above, then unpacked into RGB pixels, so rows must be
 * handled from top to bottom.
 */
#include "png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace qltest {

namespace {

// Bytes are widened as unsigned, or a signed char of 0x80 and up would smear ones over the higher
// bits. 00 00 01 2C gives 300.
std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}

std::string Inflate(const std::string& data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  // Any status but Z_OK ends the loop. Input cut short ends it too: inflate can make no progress
  // and returns Z_BUF_ERROR, which is thrown below once inflateEnd has released the stream.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("bad PNG data stream");
  return out;
}

// Picks whichever neighbour is nearest to a + b - c. Ties go to a, then b, and the order matters,
// as the encoder used the same. For 10, 20, 12 the estimate is 18 and b, 20, wins.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

Image DecodePng(const std::string& bytes) {
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG file");
  Image image;
  int depth = 0, colour_type = 0;
  std::vector<Rgb> palette;
  std::string data;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = BigEndian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    const std::string chunk = bytes.substr(at + 8, length);
    // The 12 is the length, type and CRC fields of four bytes each; the CRC is not checked. A
    // 13-byte IHDR at 8 puts the next chunk at 33.
    at += 12 + length;
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian(chunk, 0));
      image.height = static_cast<int>(BigEndian(chunk, 4));
      depth = static_cast<std::uint8_t>(chunk[8]);
      colour_type = static_cast<std::uint8_t>(chunk[9]);
      if (chunk[12] != 0) throw std::runtime_error("interlaced PNG");
    } else if (type == "PLTE") {
      for (std::size_t i = 0; i + 2 < chunk.size(); i += 3) {
        palette.push_back({static_cast<std::uint8_t>(chunk[i]),
                           static_cast<std::uint8_t>(chunk[i + 1]),
                           static_cast<std::uint8_t>(chunk[i + 2])});
      }
    } else if (type == "IDAT") {
      // The chunks are slices of one zlib stream, cut at any byte, so none can be inflated alone.
      data += chunk;
    }
  }
  int channels = 0;
  if (colour_type == 0) channels = 1;
  if (colour_type == 2) channels = 3;
  if (colour_type == 3) channels = 1;
  if (colour_type == 6) channels = 4;
  const bool indexed = colour_type == 3;
  if (channels == 0 || (!indexed && depth != 8) || (indexed && 8 % depth != 0))
    throw std::runtime_error("unsupported PNG colour type or depth");

  const std::string raw = Inflate(data);
  // Rounded up to whole bytes: 10 pixels of 1 bit take 2.
  const std::size_t stride = (static_cast<std::size_t>(image.width) * channels * depth + 7) / 8;
  // Filters look back a whole pixel, or one byte where pixels are smaller than that.
  const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(channels * depth / 8));
  if (raw.size() < (stride + 1) * static_cast<std::size_t>(image.height))
    throw std::runtime_error("short PNG data");
  std::vector<std::uint8_t> previous(stride, 0), line(stride);
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * (stride + 1);
    const int filter = static_cast<std::uint8_t>(raw[start]);
    for (std::size_t x = 0; x < stride; ++x) {
      const int value = static_cast<std::uint8_t>(raw[start + 1 + x]);
      const int a = x >= step ? line[x - step] : 0;
      const int b = previous[x];
      const int c = x >= step ? previous[x - step] : 0;
      int predicted = 0;
      if (filter == 1) predicted = a;
      if (filter == 2) predicted = b;
      if (filter == 3) predicted = (a + b) / 2;
      if (filter == 4) predicted = Paeth(a, b, c);
      // The sum wraps at 256, as the filters require: 250 + 10 is stored as 4.
      line[x] = static_cast<std::uint8_t>(value + predicted);
    }
    for (int x = 0; x < image.width; ++x) {
      if (indexed) {
        const std::size_t bit = static_cast<std::size_t>(x) * depth;
        // The leftmost pixel sits in the highest bits. At depth 2, x = 5 starts at bit 10: byte 1,
        // shifted right by 4, masked with 3.
        const int index = (line[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1);
        image.pixels.push_back(palette.at(static_cast<std::size_t>(index)));
      } else if (channels == 1) {
        const std::uint8_t grey = line[static_cast<std::size_t>(x)];
        image.pixels.push_back({grey, grey, grey});
      } else {
        const std::size_t at = static_cast<std::size_t>(x) * channels;
        image.pixels.push_back({line[at], line[at + 1], line[at + 2]});
      }
    }
    previous = line;
  }
  return image;
}

}  // namespace qltest
