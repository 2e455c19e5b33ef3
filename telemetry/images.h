// The images (executable and shared objects) loaded into this process, with
// the ELF build ids that the service needs to symbolicate addresses, and the
// operating-system, device and runtime facts that go with every report.
// Not thread-safe against concurrent dlopen/dlclose of the caller's own.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::telemetry {

struct Image {
  std::string code_file;               // the path it was loaded from
  std::uintptr_t address = 0;          // lowest mapped address
  std::uintptr_t size = 0;             // bytes from `address` to the end of its last segment
  std::vector<std::uint8_t> build_id;  // the GNU build-id note; empty when it has none
};

// Every image loaded now, the executable first.
std::vector<Image> loaded_images();

// Counts of the loader's loads and unloads so far: a change means the list
// of images has changed.
struct ImageGeneration {
  unsigned long long loads = 0;
  unsigned long long unloads = 0;
  friend bool operator==(const ImageGeneration&, const ImageGeneration&) = default;
};
ImageGeneration image_generation();

// The service's debug id of an ELF build id: its first 16 bytes (zero-padded)
// read as a GUID whose first three fields are little-endian, written as a
// canonical lower-case UUID. Empty for an empty build id.
std::string debug_id(std::span<const std::uint8_t> build_id);

// Lower-case hexadecimal of the bytes.
std::string hex(std::span<const std::uint8_t> bytes);

// The path with a leading home folder (one of `homes`, each without a
// trailing slash) written as "~": "/home/ann/bin/x" gives "~/bin/x". Other
// paths stay as they are.
std::string without_home(std::string_view path, std::span<const std::string> homes);

// The `debug_meta` object listing the images, their paths without_home.
nlohmann::ordered_json debug_meta(const std::vector<Image>& images,
                                  std::span<const std::string> homes = {});

// The `contexts` object: "os" (kernel name, release and build), "device"
// (architecture, processors, memory) and "runtime" (the C library). Never the
// host name or anything else that names the user or the machine.
nlohmann::ordered_json contexts();

}  // namespace tarvex::telemetry
