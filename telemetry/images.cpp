/*
 * Lists the ELF images mapped into the process by walking the dynamic loader's program headers
 * with dl_iterate_phdr, and turns them into report JSON. The add_image callback reduces each
 * image's PT_LOAD segments to one address range and takes the GNU build id from the first PT_NOTE
 * segment that holds one. loaded_images collects these in the loader's order. hex and debug_id
 * render build ids, without_home hides home folders in paths, and debug_meta and contexts build
 * the objects a report embeds.
 */
#include "telemetry/images.h"

#include <fmt/format.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <limits>

namespace tarvex::telemetry {
namespace {

// Rounds up to a multiple of alignment: align_up(13, 4) is 16, and an already aligned 16 stays 16.
std::uintptr_t align_up(std::uintptr_t value, std::uintptr_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The GNU build-id note inside one PT_NOTE segment, if it holds one.
std::vector<std::uint8_t> build_id_in(const char* notes, std::size_t size, std::size_t alignment) {
  // Each note is a header, then its name, then its descriptor, each padded to the segment's
  // alignment. With 4-byte alignment, a 12-byte header, the 4-byte "GNU" name and a 20-byte id put
  // the name at 12, the id at 16 and the next note at 36.
  std::size_t offset = 0;
  while (offset + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes + offset, sizeof header);
    const std::size_t name_at = offset + sizeof header;
    const std::size_t desc_at = align_up(name_at + header.n_namesz, alignment);
    const std::size_t next = align_up(desc_at + header.n_descsz, alignment);
    // Stops on a note whose descriptor would run past the segment, or when the next position does
    // not move forward, so the walk keeps inside `notes` and ends.
    if (desc_at + header.n_descsz > size || next <= offset) break;
    // The name must be exactly "GNU" with its terminating zero, four bytes.
    if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
        std::memcmp(notes + name_at, "GNU", 4) == 0) {
      const auto* desc = reinterpret_cast<const std::uint8_t*>(notes + desc_at);
      return {desc, desc + header.n_descsz};
    }
    offset = next;
  }
  return {};
}

std::string executable_path() {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // An empty string when the link cannot be read; readlink writes no terminator, so the returned
  // length bounds the copy.
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

int add_image(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& images = *static_cast<std::vector<Image>*>(data);
  // Starting low at the largest value and high at zero lets any PT_LOAD segment narrow them; an
  // image with none leaves low >= high.
  std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
  std::uintptr_t high = 0;
  Image image;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_LOAD) {
      low = std::min<std::uintptr_t>(low, segment.p_vaddr);
      high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
    } else if (segment.p_type == PT_NOTE && image.build_id.empty()) {
      // The note lies at the load base plus its virtual address; 8-byte alignment pads names and
      // descriptors to 8, any other alignment to 4.
      image.build_id = build_id_in(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                                   segment.p_filesz, segment.p_align == 8 ? 8 : 4);
    }
  }
  // Skips an image with no loadable segment; returning 0 keeps the walk going.
  if (low >= high) return 0;
  // The loader reports the main program first under an empty name, so the first image kept falls
  // back to /proc/self/exe; a later image without a name is dropped.
  const bool is_executable = images.empty();
  image.code_file = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0'
                        ? std::string(info->dlpi_name)
                        : (is_executable ? executable_path() : std::string());
  if (image.code_file.empty()) return 0;
  // p_vaddr is relative to the load base dlpi_addr, so segments from 0 to 0x3000 in an image
  // loaded at 0x7f0000000000 give that address and size 0x3000.
  image.address = info->dlpi_addr + low;
  image.size = high - low;
  images.push_back(std::move(image));
  return 0;
}

}  // namespace

std::vector<Image> loaded_images() {
  std::vector<Image> images;
  dl_iterate_phdr(add_image, &images);
  return images;
}

ImageGeneration image_generation() {
  ImageGeneration generation;
  // The callback returns 1, which stops the walk after the first entry.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t size, void* data) {
        // dlpi_adds and dlpi_subs are read only when the loader's `size` shows its dl_phdr_info is
        // long enough to hold them; otherwise both counts stay zero.
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
          *static_cast<ImageGeneration*>(data) = {info->dlpi_adds, info->dlpi_subs};
        }
        return 1;  // every entry carries the same counts
      },
      &generation);
  return generation;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  // Two lower-case digits per byte with a leading zero, so {0x0a, 0xff} gives "0aff".
  for (const std::uint8_t byte : bytes) fmt::format_to(std::back_inserter(text), "{:02x}", byte);
  return text;
}

std::string debug_id(std::span<const std::uint8_t> build_id) {
  if (build_id.empty()) return {};
  std::array<std::uint8_t, 16> guid{};
  // At most 16 bytes are copied; a shorter id leaves the rest zero.
  std::copy_n(build_id.begin(), std::min<std::size_t>(build_id.size(), guid.size()), guid.begin());
  // Reverses the first three GUID fields (4, 2 and 2 bytes) to read them little-endian: 00 01 02
  // 03 becomes 03 02 01 00.
  std::reverse(guid.begin(), guid.begin() + 4);
  std::reverse(guid.begin() + 4, guid.begin() + 6);
  std::reverse(guid.begin() + 6, guid.begin() + 8);
  const std::string digits = hex(guid);
  return fmt::format("{}-{}-{}-{}-{}", digits.substr(0, 8), digits.substr(8, 4),
                     digits.substr(12, 4), digits.substr(16, 4), digits.substr(20));
}

std::string without_home(std::string_view path, std::span<const std::string> homes) {
  for (const std::string& home : homes) {
    // Homes are tried in order and the first match wins; an empty home would match every path, so
    // it is skipped.
    if (home.empty() || !path.starts_with(home)) continue;
    const std::string_view rest = path.substr(home.size());
    // The match must end at a path boundary: with home "/home/ann", "/home/ann/x" gives "~/x", but
    // "/home/anna" leaves rest "a" and is kept whole.
    if (rest.empty() || rest.front() == '/') return fmt::format("~{}", rest);
  }
  return std::string(path);
}

nlohmann::ordered_json debug_meta(const std::vector<Image>& images,
                                  std::span<const std::string> homes) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Image& image : images) {
    nlohmann::ordered_json entry = {
        {"type", "elf"},
        {"code_file", without_home(image.code_file, homes)},
        {"image_addr", fmt::format("{:#x}", image.address)},
        {"image_size", image.size},
    };
    // code_id and debug_id are written only for an image with a build id.
    if (!image.build_id.empty()) {
      entry["code_id"] = hex(image.build_id);
      entry["debug_id"] = debug_id(image.build_id);
    }
    list.push_back(std::move(entry));
  }
  return {{"images", std::move(list)}};
}

nlohmann::ordered_json contexts() {
  // The name defaults to Linux so the object is complete even when uname fails; the node name from
  // uname is never read.
  nlohmann::ordered_json os = {{"type", "os"}, {"name", "Linux"}};
  nlohmann::ordered_json device = {{"type", "device"}};
  utsname names{};
  if (uname(&names) == 0) {
    os["name"] = names.sysname;
    os["version"] = names.release;
    os["kernel_version"] = names.release;
    os["build"] = names.version;
    device["arch"] = names.machine;
  }
  // sysconf returns -1 for an unknown value, so only positive counts are written.
  if (const long processors = sysconf(_SC_NPROCESSORS_ONLN); processors > 0) {
    device["processor_count"] = processors;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    // Both are widened before multiplying, so the byte count is computed in unsigned long long
    // rather than long.
    device["memory_size"] =
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
  }
  return {
      {"os", std::move(os)},
      {"device", std::move(device)},
      {"runtime", {{"type", "runtime"}, {"name", "glibc"}, {"version", gnu_get_libc_version()}}},
  };
}

}  // namespace tarvex::telemetry
