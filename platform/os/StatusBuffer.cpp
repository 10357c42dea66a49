/*
 * Fills a caller's buffer front to back with one snapshot, allocating nothing. A single cursor
 * hands out the space, and records refer to each other by their offset from the start. Processes
 * come first, an end word closes them, and modules are accepted after that. Running out of room is
 * sticky, so a caller may add everything and check ok() once.
 */
#include "StatusBuffer.hpp"

#include <limits>

namespace korv::os::sb {

Writer::Writer(std::span<std::byte> buffer) : buf_(buffer) {
    std::size_t at = 0;
    // Links are 32 bits wide, so a buffer with offsets beyond that is refused.
    if (buf_.size() > std::numeric_limits<std::uint32_t>::max() ||
        !reserve(kPointerRecordSize, at)) {
        full_ = true;
        return;
    }
    std::memset(buf_.data(), 0, kPointerRecordSize);
    store32(buf_, kPtrFirstProcess, kPointerRecordSize);
}

bool Writer::reserve(std::size_t bytes, std::size_t& at) {
    // pos_ never passes the buffer's size, so this subtraction cannot wrap.
    if (full_ || bytes > buf_.size() - pos_) {
        full_ = true;
        return false;
    }
    at = pos_;
    pos_ += bytes;
    return true;
}

// Thread records follow their process directly: with two threads, a record at 24 takes 64 + 2 * 28
// = 120 bytes, its threads start at 88 and the next record at 144. A call after endProcesses() is
// refused without marking the writer full.
bool Writer::addProcess(const ProcessFields& p, std::span<const ThreadFields> threads) {
    if (processesEnded_) {
        return false;
    }
    std::size_t at = 0;
    const std::size_t bytes =
        kProcessRecordSize + static_cast<std::size_t>(threads.size()) * kThreadRecordSize;
    if (threads.size() > std::numeric_limits<std::uint32_t>::max() / kThreadRecordSize ||
        !reserve(bytes, at)) {
        full_ = true;
        return false;
    }
    std::memset(buf_.data() + at, 0, bytes);
    storeAt(buf_, at + kProcType, kTypeUnlisted);
    // Set even when there are no threads: a walk finds the next process as this link plus 28 bytes
    // per thread.
    storeAt(buf_, at + kProcThreads, static_cast<std::uint32_t>(at + kProcessRecordSize));
    storeAt(buf_, at + kProcId, p.pid);
    storeAt(buf_, at + kProcParentId, p.parentPid);
    storeAt(buf_, at + kProcThreadCount, static_cast<std::uint32_t>(threads.size()));
    storeAt(buf_, at + kProcModule, p.module);
    storeAt(buf_, at + kProcPriority, p.priority);
    storeAt(buf_, at + kProcFlags, p.flags);
    storeAt(buf_, at + kProcStartTime, p.startTime);
    storeAt(buf_, at + kProcNote, p.note);
    storeAt(buf_, at + kProcCpuTime, p.cpuTime);
    storeAt(buf_, at + kProcResident, p.residentBytes);
    storeAt(buf_, at + kProcPrivate, p.privateBytes);
    std::size_t t = at + kProcessRecordSize;
    for (const ThreadFields& th : threads) {
        storeAt(buf_, t + kThrThreadId, th.threadId);
        storeAt(buf_, t + kThrSysId, th.sysId);
        storeAt(buf_, t + kThrPriority, th.priority);
        t += kThreadRecordSize;
    }
    return true;
}

void Writer::setTakenAt(std::uint64_t nanoseconds) {
    if (!full_) {
        storeAt(buf_, kPtrTakenAt, nanoseconds);
    }
}

bool Writer::endProcesses() {
    std::size_t at = 0;
    if (processesEnded_ || !reserve(4, at)) {
        return false;
    }
    store32(buf_, at, kTypeEnd);
    processesEnded_ = true;
    return true;
}

bool Writer::addModule(std::uint32_t handle, std::string_view name,
                       std::span<const std::uint32_t> handles) {
    if (!processesEnded_) {
        return false;
    }
    std::size_t at = 0;
    const std::size_t listBytes = handles.size() * sizeof(std::uint32_t);
    // Keep records 4-byte aligned; the name follows the handle list.
    const std::size_t recBytes = (kModuleRecordHeader + listBytes + 3) & ~std::size_t{3};
    // Room for the name and its NUL, rounded up to 4: three characters take 4 bytes, four take 8.
    // The memset below supplies the NUL and the padding.
    const std::size_t nameBytes = (name.size() + 1 + 3) & ~std::size_t{3};
    if (handles.size() > buf_.size() / sizeof(std::uint32_t) || name.size() > buf_.size() ||
        !reserve(recBytes + nameBytes, at)) {
        full_ = true;
        return false;
    }
    std::byte* r = buf_.data() + at;
    std::memset(r, 0, recBytes + nameBytes);
    storeAt(buf_, at + kModHandle, handle);
    storeAt(buf_, at + kModHandleCount, static_cast<std::uint32_t>(handles.size()));
    storeAt(buf_, at + kModName, static_cast<std::uint32_t>(at + recBytes));
    if (!handles.empty()) {
        std::memcpy(r + kModHandles, handles.data(), listBytes);
    }
    if (!name.empty()) {
        std::memcpy(r + recBytes, name.data(), name.size());
    }
    const auto self = static_cast<std::uint32_t>(at);
    // Offset 0 holds the pointer record, so it can stand for "no module yet".
    if (lastModule_ == 0) {
        store32(buf_, kPtrFirstModule, self);
    } else {
        store32(buf_, lastModule_ + kModNext, self);
    }
    lastModule_ = at;
    return true;
}

// Zeroing the pointer record drops the module link and the time, and an end word at 24 closes the
// process chain. That takes 28 bytes; a smaller buffer is left untouched.
void Writer::abandon() {
    full_ = true;
    if (buf_.size() >= kPointerRecordSize + 4) {
        std::memset(buf_.data(), 0, kPointerRecordSize);
        store32(buf_, kPtrFirstProcess, kPointerRecordSize);
        store32(buf_, kPointerRecordSize, kTypeEnd);
    }
}

} // namespace korv::os::sb
