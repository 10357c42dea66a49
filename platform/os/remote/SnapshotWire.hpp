// The hand-over format of a snapshot taken on another machine: what
// `korvelin-snapshot --status-buffer` writes there and the remote source reads
// here, over ssh. It is the status buffer itself (os/StatusBuffer.hpp) behind
// a small versioned header, followed by what the buffer only names by handle
// (the names a source keeps: display names, libraries, notes) and the facts
// of every process, which a tip or a search asks for and which would
// otherwise cost one connection each.
//
//   header     64 bytes, below
//   buffer     the status buffer, laid out by the remote's source
//   names      u32 count, then per name: u32 handle, u32 length, the bytes
//   notes      u32 count, then per note: u32 note, u32 length, the reason
//              as encodeModulesUnknown writes it
//   facts      u32 count, then per process: u32 pid, u64 start time,
//              u8 FactsRead, u32 length, the facts as encodeFacts writes them
//   notice     the remote source's notice(), as encodeNotice writes it
//
// Every number is little-endian. The bytes come from another machine and are
// untrusted: decodeSnapshot checks every offset and count before anything
// walks them, and answers a reason instead of a snapshot it cannot vouch for.
#pragma once

#include "os/ProcessSource.hpp"
#include "os/RemoteFailure.hpp"
#include "os/StatusBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korv::os::wire {

inline constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'S', 'N', 'A', 'P'};
// Raised whenever the layout of the records or of this format changes: a
// reader refuses any other version, with a message that says both.
inline constexpr std::uint32_t kFormatVersion = 2;
// The record sizes version 2 describes (version 1: process records of 40 bytes). Changing a record
// of the status buffer without raising kFormatVersion would let two versions read each other's
// bytes wrongly; this stops the build instead.
static_assert(sb::kProcessRecordSize == 64 && sb::kThreadRecordSize == 28 &&
                  sb::kModuleRecordHeader == 24 && sb::kPointerRecordSize == 24,
              "the status buffer's records changed: raise wire::kFormatVersion and note the "
              "new sizes here");
// Written as a native u32: a reader of the other byte order sees 0x04030201.
inline constexpr std::uint32_t kByteOrderMark = 0x01020304;

// Header fields.
inline constexpr std::size_t kHdrMagic = 0;      // 8 bytes kMagic
inline constexpr std::size_t kHdrVersion = 8;    // u32 kFormatVersion
inline constexpr std::size_t kHdrByteOrder = 12; // u32 kByteOrderMark
inline constexpr std::size_t kHdrBuffer = 16;    // u64 size of the status buffer
inline constexpr std::size_t kHdrNames = 24;     // u64 size of the names section
inline constexpr std::size_t kHdrNotes = 32;     // u64 size of the notes section
inline constexpr std::size_t kHdrFacts = 40;     // u64 size of the facts section
inline constexpr std::size_t kHdrBootTime = 48;  // i64 boot time, seconds since the epoch
inline constexpr std::size_t kHdrFlags = 56;     // u32 kBootTimeKnown
inline constexpr std::size_t kHdrNotice = 60;    // u32 length of the notice
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::uint32_t kBootTimeKnown = 1;

// No snapshot is larger: the table's own buffer stops at 2 GiB, and a
// stream larger than this is not a snapshot but a fault or an attack.
inline constexpr std::uint64_t kMaxSnapshotBytes = std::uint64_t{512} << 20;
// The most the names a snapshot's processes show may come to, written out
// once for each process that shows them: its display name, its program's
// libraries and why its modules are not known. A name travels once however
// often it is referred to; a hundred thousand processes, each with a program
// of a hundred libraries of 100-byte paths, come to 1 GB.
inline constexpr std::uint64_t kMaxShownNameBytes = std::uint64_t{1} << 30;

// One process's facts as they travel.
struct ProcessFactsEntry {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
    FactsRead read = FactsRead::refused;
    ProcessFacts facts;
};

// A snapshot as it was handed over and checked.
struct Snapshot {
    std::vector<std::byte> buffer; // the status buffer; every type word is kTypeUnlisted
    std::unordered_map<std::uint32_t, std::string> names;
    std::unordered_map<std::uint32_t, ModulesUnknown> notes; // by sb::kProcNote
    std::vector<ProcessFactsEntry> facts;
    std::optional<std::int64_t> bootTime;
    SnapshotNotice notice;
};

enum class DecodeProblem {
    none,
    notASnapshot, // no magic: not the output of korvelin-snapshot --status-buffer
    version,      // another format version; see foundVersion
    byteOrder,    // written on a machine of the other byte order
    damaged,      // an offset, a count or a size that does not hold
    tooLarge,     // the names its processes show pass kMaxShownNameBytes
};

struct DecodeResult {
    std::optional<Snapshot> snapshot;
    DecodeProblem problem = DecodeProblem::none;
    std::uint32_t foundVersion = 0;               // for version
    SnapshotDamage damage = SnapshotDamage::none; // for damaged: which part
    std::uint32_t pid = 0;                        // for factsUnreadable: whose facts
};

// Checks the status buffer's structure: the pointer record, a process chain
// that moves forward and ends with kTypeEnd inside the buffer, each record
// with its thread records inside it, and a module chain that moves forward
// with every handle list and name inside. Answers none or what is wrong.
SnapshotDamage checkStatusBuffer(std::span<const std::byte> buffer);

// How much of a filled buffer the snapshot takes: up to the end of its last
// record or name (a source is offered the whole buffer and fills its start).
std::size_t usedSize(std::span<const std::byte> buffer);

// The stream for the snapshot in `buffer` (only its usedSize bytes are sent), whose names and facts
// are asked of `source` (the one that filled it).
std::string encodeSnapshot(ProcessSource& source, std::span<const std::byte> buffer);

// Reads a stream; bounds-checked throughout, the names its processes show
// within kMaxShownNameBytes.
DecodeResult decodeSnapshot(std::span<const std::byte> bytes);

// What the source says of the whole snapshot, code and data.
std::string encodeNotice(const SnapshotNotice& notice);
std::optional<SnapshotNotice> decodeNotice(std::span<const std::byte> bytes);

// Why a process's modules are not known, code and data.
std::string encodeModulesUnknown(const ModulesUnknown& why);
std::optional<ModulesUnknown> decodeModulesUnknown(std::span<const std::byte> bytes);

// One process's facts: tagged fields, so that a field a later version adds is
// skipped by an earlier one.
std::string encodeFacts(const ProcessFacts& facts);
std::optional<ProcessFacts> decodeFacts(std::span<const std::byte> bytes);

// What korvelin-snapshot --facts writes: the FactsRead as one byte, then the
// facts.
std::string encodeFactsAnswer(FactsRead read, const ProcessFacts& facts);
std::optional<std::pair<FactsRead, ProcessFacts>> decodeFactsAnswer(std::span<const std::byte> b);

// What korvelin-snapshot --end-tree writes about a tree end, one line each:
// "ended PID START PARENT", "not-permitted PID START PARENT" and "cannot-end
// PID START PARENT" for the processes of those lists (late children among
// them), then "already-ended N", "failed N" and "late N".
std::string encodeTreeEnd(const TreeEndResult& result);
// Reads it back: a process that was given (same id and start time) comes
// back as it was given, name and all; any other (a late child) with its id,
// start time and parent. nullopt when a line does not read.
std::optional<TreeEndResult> decodeTreeEnd(std::string_view text,
                                           std::span<const TreeMember> given);

} // namespace korv::os::wire
