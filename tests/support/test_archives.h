// Archives made at test time, in memory: ZIP, 7-Zip, tar and the rest as libarchive writes
// them, and LHA, cabinet and RAR (which it reads but cannot write) byte by byte.
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Member {
  std::string name;
  std::string data;
  bool directory = false;
};

inline const std::string diz = "FILE_ID.DIZ";

inline la_ssize_t appendToString(archive*, void* target, const void* bytes, size_t length) {
  static_cast<std::string*>(target)->append(static_cast<const char*>(bytes), length);
  return static_cast<la_ssize_t>(length);
}

// An archive as libarchive writes it: a format by name ("zip", "7zip", "pax"), compression
// filters by name, writer options ("zip:encryption=zipcrypt" sets the passphrase "secret").
inline std::string writtenArchive(const char* format, const std::vector<Member>& members,
                                  const std::vector<const char*>& filters = {},
                                  const char* options = nullptr) {
  std::string bytes;
  archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format), ARCHIVE_OK) << format;
  for (const char* filter : filters)
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter), ARCHIVE_OK) << filter;
  if (options) {
    EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK) << archive_error_string(a);
    if (std::string_view(options).find("encryption") != std::string_view::npos)
      archive_write_set_passphrase(a, "secret");
  }
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &bytes, nullptr, appendToString, nullptr);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, member.directory ? 0755 : 0644);
    archive_entry_set_size(entry,
                           member.directory ? 0 : static_cast<la_int64_t>(member.data.size()));
    archive_entry_set_mtime(entry, 631152000, 0);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (!member.data.empty()) {
      EXPECT_EQ(archive_write_data(a, member.data.data(), member.data.size()),
                static_cast<la_ssize_t>(member.data.size()));
    }
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return bytes;
}

inline std::string zip(const std::vector<Member>& members, const char* options = nullptr) {
  return writtenArchive("zip", members, {}, options);
}

inline void littleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

inline std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  return ~crc;
}

inline std::uint16_t crc16Of(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xa001 : crc >> 1);
  }
  return crc;
}

// An LHA archive of stored members (level-0 headers, method -lh0-), which libarchive reads
// but cannot write.
inline std::string lha(const std::vector<Member>& members) {
  std::string bytes;
  for (const Member& member : members) {
    std::string header = "-lh0-";
    littleEndian(header, static_cast<std::uint32_t>(member.data.size()), 4);  // packed
    littleEndian(header, static_cast<std::uint32_t>(member.data.size()), 4);  // original
    littleEndian(header, 0x14210000, 4);                                      // DOS date
    header += '\x20';                                                         // attribute
    header += '\0';                                                           // level
    header += static_cast<char>(member.name.size());
    header += member.name;
    littleEndian(header, crc16Of(member.data), 2);
    unsigned char sum = 0;
    for (unsigned char byte : header) sum = static_cast<unsigned char>(sum + byte);
    bytes += static_cast<char>(header.size());
    bytes += static_cast<char>(sum);
    bytes += header + member.data;
  }
  return bytes + '\0';
}

// A cabinet of one uncompressed folder.
inline std::string cabinet(const std::vector<Member>& members) {
  std::string files, data;
  std::uint32_t offset = 0;
  for (const Member& member : members) {
    littleEndian(files, static_cast<std::uint32_t>(member.data.size()), 4);
    littleEndian(files, offset, 4);
    littleEndian(files, 0, 2);       // folder
    littleEndian(files, 0x1421, 2);  // date
    littleEndian(files, 0, 2);       // time
    littleEndian(files, 0x20, 2);    // attributes
    files += member.name + '\0';
    offset += static_cast<std::uint32_t>(member.data.size());
    data += member.data;
  }
  const std::uint32_t filesAt = 36 + 8;
  const auto dataAt = static_cast<std::uint32_t>(filesAt + files.size());
  std::string block;
  littleEndian(block, 0, 4);  // no checksum
  littleEndian(block, static_cast<std::uint32_t>(data.size()), 2);
  littleEndian(block, static_cast<std::uint32_t>(data.size()), 2);
  block += data;
  std::string header = "MSCF";
  littleEndian(header, 0, 4);
  littleEndian(header, static_cast<std::uint32_t>(dataAt + block.size()), 4);
  littleEndian(header, 0, 4);
  littleEndian(header, filesAt, 4);
  littleEndian(header, 0, 4);
  header += "\x03\x01";
  littleEndian(header, 1, 2);  // folders
  littleEndian(header, static_cast<std::uint32_t>(members.size()), 2);
  littleEndian(header, 0, 6);  // flags, set, number in set
  std::string folder;
  littleEndian(folder, dataAt, 4);
  littleEndian(folder, 1, 2);  // data blocks
  littleEndian(folder, 0, 2);  // uncompressed
  return header + folder + files + block;
}

// A RAR archive (the older format) of stored members.
inline std::string rar(const std::vector<Member>& members) {
  auto block = [](const std::string& body) {
    std::string out;
    littleEndian(out, crc32Of(body) & 0xffff, 2);
    return out + body;
  };
  std::string bytes("Rar!\x1a\x07\x00", 7);
  std::string main = "\x73";
  littleEndian(main, 0, 2);
  littleEndian(main, 13, 2);
  littleEndian(main, 0, 6);
  bytes += block(main);
  for (const Member& member : members) {
    std::string file = "\x74";
    littleEndian(file, 0x8000, 2);
    littleEndian(file, static_cast<std::uint32_t>(32 + member.name.size()), 2);
    littleEndian(file, static_cast<std::uint32_t>(member.data.size()), 4);
    littleEndian(file, static_cast<std::uint32_t>(member.data.size()), 4);
    file += '\0';  // host
    littleEndian(file, crc32Of(member.data), 4);
    littleEndian(file, 0x14210000, 4);
    file += "\x14\x30";  // version 2.0, stored
    littleEndian(file, static_cast<std::uint32_t>(member.name.size()), 2);
    littleEndian(file, 0x20, 4);
    bytes += block(file + member.name) + member.data;
  }
  std::string end = "\x7b";
  littleEndian(end, 0x4000, 2);
  littleEndian(end, 7, 2);
  return bytes + block(end);
}

// A ZIP with general-purpose flag bits set in every local and central header: bit 0 says
// "encrypted" (of data that is plain), bit 11 "names in UTF-8" (of names that are not).
inline std::string withFlagBits(std::string zipBytes, std::uint16_t bits) {
  for (auto [signature, offset] : {std::pair{"PK\x03\x04", 6}, std::pair{"PK\x01\x02", 8}})
    for (std::size_t at = zipBytes.find(signature); at != std::string::npos;
         at = zipBytes.find(signature, at + 4)) {
      zipBytes[at + offset] = static_cast<char>(zipBytes[at + offset] | (bits & 0xff));
      zipBytes[at + offset + 1] = static_cast<char>(zipBytes[at + offset + 1] | (bits >> 8));
    }
  return zipBytes;
}

// The line of a text that starts with the text given; "" when there is none.
inline std::string lineStarting(const std::string& text, const std::string& start) {
  std::size_t at = text.find("\r\n" + start);
  if (at == std::string::npos) return "";
  at += 2;
  return text.substr(at, text.find("\r\n", at) - at);
}

// The bytes with one byte changed where the text first stands.
inline std::string withByteChanged(std::string bytes, const std::string& at) {
  std::size_t position = bytes.find(at);
  EXPECT_NE(position, std::string::npos) << at;
  if (position != std::string::npos) bytes[position] = static_cast<char>(bytes[position] ^ 0x20);
  return bytes;
}

// The bytes as one raw stream compressed by the filter ("gzip").
inline std::string compressedStream(const std::string& data, const char* filter) {
  std::string bytes;
  archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_raw(a), ARCHIVE_OK);
  EXPECT_EQ(archive_write_add_filter_by_name(a, filter), ARCHIVE_OK) << filter;
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &bytes, nullptr, appendToString, nullptr);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "data");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
  EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
  EXPECT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
  archive_entry_free(entry);
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return bytes;
}

// A hostile gzip: its data is another gzip, whose data is a gzip header whose name field
// never ends (nameBytes of "A" and no end). A reader that gathers the name before it looks
// further takes memory and time in proportion, and the two layers make a few kilobytes of
// file a gigabyte of name. The middle layer is written by hand: one fixed-code deflate
// block of the header's literals, an "A", then matches of 258 bytes at distance 1.
inline std::string recursiveGzip(long long nameBytes) {
  std::string deflated;
  unsigned long long bits = 0;
  int bitCount = 0;
  auto put = [&](unsigned value, int count) {  // a value, least significant bit first
    bits |= static_cast<unsigned long long>(value) << bitCount;
    bitCount += count;
    while (bitCount >= 8) {
      deflated += static_cast<char>(bits & 0xff);
      bits >>= 8;
      bitCount -= 8;
    }
  };
  auto putCode = [&](unsigned code, int count) {  // a Huffman code, most significant first
    for (int bit = count - 1; bit >= 0; --bit) put((code >> bit) & 1, 1);
  };
  put(1, 1);                                                            // the last block
  put(1, 2);                                                            // fixed codes
  const unsigned char header[] = {0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 0, 3};  // FNAME set
  for (unsigned char byte : header) putCode(0x30 + byte, 8);
  putCode(0x30 + 'A', 8);
  for (long long made = 1; made < nameBytes; made += 258) {
    putCode(0xc0 + (285 - 280), 8);  // length 258
    putCode(0, 5);                   // distance 1
  }
  put(0, 7);  // flushes the last bits
  std::string middle("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  return compressedStream(middle + deflated, "gzip");
}

// An archive of a plain member DATA.TXT and then FILE_ID.DIZ as a link: a symbolic one to
// the target, or (hard) a hard link to the target, an earlier name.
inline std::string archiveWithLinkedDiz(const char* format, const std::string& target, bool hard) {
  std::string bytes;
  archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format), ARCHIVE_OK) << format;
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open(a, &bytes, nullptr, appendToString, nullptr);
  const std::string data = "Plain data\r\n";
  for (int member = 0; member < 2; ++member) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member == 0 ? "DATA.TXT" : diz.c_str());
    archive_entry_set_filetype(entry, member == 1 && !hard ? AE_IFLNK : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 631152000, 0);
    archive_entry_set_size(entry, member == 0 ? static_cast<la_int64_t>(data.size()) : 0);
    if (member == 1 && hard) archive_entry_set_hardlink(entry, target.c_str());
    if (member == 1 && !hard) archive_entry_set_symlink(entry, target.c_str());
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (member == 0) archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return bytes;
}
