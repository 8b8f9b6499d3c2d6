// Writes the seed inputs of the device fuzz target: each runs some library
// calls against the device emulator in memory, with the emulator's answers
// recorded as the line's bursts, so the fuzzer starts from real traffic (and
// from the emulator's scripted faults).
//
//   fuzz_make_device_seeds OUTPUT-FOLDER
#include "DeviceOperations.h"
#include "RecordingPort.h"
#include "Session.h"
#include "Timing.h"

#include "devsim/Device.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Ops = DeviceOperations;

// Both bits are OR'd onto operation codes in the scenario headers below, alone or together; one
// header may list the same operation plain and with these bits, as fileexists and delete do.
constexpr uint8_t Flag = 0x10;
constexpr uint8_t Capitals = 0x20; // "BOOT.CFG"

// The header with the copy from the device replacing an existing local file.
std::vector<uint8_t> Replacing(std::vector<uint8_t> header) {
    // Takes the header by value and sets only bit 0 of byte 5, keeping the byte's other bits; at()
    // throws std::out_of_range if the header has fewer than six bytes.
    header.at(5) |= 1;
    return header;
}

// One seed: name is also its output file name, header opens the seed file, each fault is handed
// verbatim to Device::addFault, and listedFiles is how many files Seed puts on the device. It is 3
// unless a row gives a fourth value, as listing-ex does with 12.
struct Scenario {
    const char* name;
    std::vector<uint8_t> header;
    std::vector<const char*> faults;
    int listedFiles = 3;
};

// Puts two fixed files on the device, notes.txt of 250 bytes and boot.cfg of 120 bytes (hidden and
// read-only), then fileN.dat of N*7 bytes for N from 2 to files-1. With files=3 this adds only
// file2.dat of 14 bytes; any value below 3 leaves just the two fixed files.
void Seed(devsim::Device& device, int files) {
    const auto add = [&](const std::string& name, std::size_t size, uint16_t attributes) {
        devsim::NvFile file;
        file.name = name;
        for (std::size_t i = 0; i < size; ++i) {
            // The content cycles through 'a' to 'z' by offset, so byte 26 is 'a' again and every
            // run makes the same bytes.
            file.data.push_back(static_cast<uint8_t>('a' + i % 26));
        }
        file.attributes = attributes;
        device.putFile(std::move(file));
    };
    add("notes.txt", 250, 0);
    add("boot.cfg", 120, devsim::NvFile::Hidden | devsim::NvFile::ReadOnly);
    for (int i = 2; i < files; ++i) {
        add("file" + std::to_string(i) + ".dat", static_cast<std::size_t>(i * 7), 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2 before any folder is made or seed written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_device_seeds OUTPUT-FOLDER\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    trelm::timing::SetScale(1e-6);
    // The working folder's name carries this process id, so two generators running at once do not
    // share one folder.
    Ops operations(std::filesystem::temp_directory_path() /
                   ("trelm-seeds-" + std::to_string(::getpid())));

    // Each row is name, header, faults and optionally a file count. The first rows run against an
    // emulator that behaves normally. The later rows add fault rules, each written as a command
    // name, optionally @ and a number, then = and an action, so those seeds hold the traffic of a
    // scripted failure.
    const std::vector<Scenario> scenarios = {
        {"deviceinfo", Ops::Header({Ops::DeviceInfo}), {}},
        {"statistics", Ops::Header({Ops::Statistics}), {}},
        {"filehandle", Ops::Header({Ops::FileHandle}), {}},
        {"fileexists", Ops::Header({Ops::FileExists, Ops::FileExists | Flag | Capitals}), {}},
        {"filesize-fileinfo",
         Ops::Header({Ops::FileSize, Ops::FileInfo, Ops::FileInfo | Flag}),
         {}},
        {"delete", Ops::Header({Ops::DeleteFile, Ops::DeleteFile | Flag | Capitals}), {}},
        {"listing", Ops::Header({Ops::Listing}), {}},
        {"listing-ex", Ops::Header({Ops::Listing | Flag}), {}, 12},
        {"copyto-250", Ops::Header({Ops::CopyToDevice}, 5), {}},
        {"copyto-empty", Ops::Header({Ops::CopyToDevice}, 0), {}},
        {"copyto-4000", Ops::Header({Ops::CopyToDevice}, 6), {}},
        {"copyfrom", Ops::Header({Ops::CopyFromDevice}), {}},
        {"copyfrom-hidden", Ops::Header({Ops::CopyFromDevice | Capitals}), {}},
        {"scan-settings", Ops::Header({Ops::ScanPorts, Ops::PortSettings, Ops::ExtendedError}), {}},
        {"exists-copy-list",
         Ops::Header({Ops::FileExists, Ops::CopyToDevice, Ops::Listing, Ops::CopyFromDevice}),
         {}},
        {"copyto-repeat",
         Ops::Header({Ops::CopyToDevice}, 5),
         {"CREATE_NV_FILE_DATA_PACKET@2=repeat"}},
        {"copyto-store-refused",
         Ops::Header({Ops::CopyToDevice}, 5),
         {"CREATE_NV_FILE_STORE_FILE=status:5"}},
        {"copyfrom-badsum",
         Ops::Header({Ops::CopyFromDevice}),
         {"READ_NV_FILE_DATA_PACKET@2=badsum"}},
        {"copyfrom-wrong-packet",
         Ops::Header({Ops::CopyFromDevice}),
         {"READ_NV_FILE_DATA_PACKET@2=packet:+1"}},
        {"listing-wrong-packet",
         Ops::Header({Ops::Listing}),
         {"GET_NV_FILE_INFO_LIST_DATA_PACKET@1=packet:+1"},
         6},
        {"delete-nak", Ops::Header({Ops::DeleteFile}), {"DELETE_NV_FILE=nak"}},
        {"statistics-status",
         Ops::Header({Ops::Statistics}),
         {"NV_FILE_GET_SPACE_IN_USE=status:3"}},
        {"fileinfo-truncated",
         Ops::Header({Ops::FileInfo | Flag}),
         {"NV_FILE_GET_FILE_INFO_ALL_FILES_EX=truncate:4"}},
        {"fileexists-extra", Ops::Header({Ops::FileExists}), {"NV_FILE_EXIST=extra:7"}},
        {"deviceinfo-word", Ops::Header({Ops::DeviceInfo}), {"WAKE_UP_DUT@1=word:0x0F80"}},
        {"filehandle-wrongcode", Ops::Header({Ops::FileHandle}), {"GET_NV_FILE_HANDLE=wrongcode"}},
        // Valid frames of the wrong length: a short reply must never be read
        // as zeros (a size of 0 replacing a good file), a long one never taken.
        {"copyfrom-size-short",
         Replacing(Ops::Header({Ops::CopyFromDevice})),
         {"GET_NV_FILE_SIZE_EX=short:4"}},
        {"copyfrom-handle-short",
         Replacing(Ops::Header({Ops::CopyFromDevice})),
         {"GET_NV_FILE_HANDLE=short:2"}},
        {"copyfrom-read-short",
         Replacing(Ops::Header({Ops::CopyFromDevice})),
         {"READ_NV_FILE=short"}},
        {"copyfrom-packet-long",
         Replacing(Ops::Header({Ops::CopyFromDevice})),
         {"READ_NV_FILE_DATA_PACKET@2=long:3"}},
        {"copyfrom-info-short",
         Replacing(Ops::Header({Ops::CopyFromDevice})),
         {"NV_FILE_GET_FILE_INFO_ALL_FILES=short:13"}},
        {"fileexists-short", Ops::Header({Ops::FileExists}), {"NV_FILE_EXIST=short"}},
        {"listing-open-short", Ops::Header({Ops::Listing}), {"GET_NV_FILE_INFO_LIST=short:2"}},
        {"copyto-packet-short",
         Ops::Header({Ops::CopyToDevice}, 5),
         {"CREATE_NV_FILE_DATA_PACKET@1=short"}},
        {"statistics-long", Ops::Header({Ops::Statistics}), {"NV_FILE_GET_SPACE_IN_USE=long:2"}},
        {"deviceinfo-short", Ops::Header({Ops::DeviceInfo}), {"WAKE_UP_DUT=short"}},
    };

    // Each scenario gets a new Device, so files, faults and request counts never carry from one
    // seed into the next.
    for (const Scenario& scenario : scenarios) {
        devsim::Device device;
        Seed(device, scenario.listedFiles);
        for (const char* fault : scenario.faults) {
            std::string error;
            // A rule the emulator cannot take stops the program with status 1; seeds already
            // written by earlier scenarios stay in the folder.
            if (!device.addFault(fault, &error)) {
                std::fprintf(stderr, "%s: %s\n", scenario.name, error.c_str());
                return 1;
            }
        }
        std::vector<uint8_t> bursts;
        // The factory captures device and bursts by reference: each port the session makes during
        // Run talks to this scenario's emulator and appends to this scenario's bursts.
        trelm::Session::SetPortFactory(
            [&] { return std::make_unique<RecordingPort>(device, bursts); });
        TRELM_Init(1, "");
        operations.Run(scenario.header);
        // Run sits between the two TRELM_Init calls, and the factory is emptied right after,
        // before device and bursts leave scope at the end of the iteration, so no later session
        // can reach them through it.
        TRELM_Init(256, nullptr);
        trelm::Session::SetPortFactory({});

        // The seed is the header bytes followed directly by the recorded bursts, with nothing
        // between them; an existing file of the same name is truncated, and the printed size is
        // the sum of both parts.
        std::ofstream file(out / scenario.name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(scenario.header.data()),
                   static_cast<std::streamsize>(scenario.header.size()));
        file.write(reinterpret_cast<const char*>(bursts.data()),
                   static_cast<std::streamsize>(bursts.size()));
        std::printf("%-24s %6zu bytes\n", scenario.name, scenario.header.size() + bursts.size());
    }
    return 0;
}
