// LinuxProcessSource: the snapshot's names and module records, put together
// from the slots in listing order, and their layout in the status buffer.
#include "os/linux/LinuxProcessSource.hpp"

#include <algorithm>

namespace korv::os {

// A snapshot meets a handful of distinct reasons (a few codes, errnos and
// file system types), so they are kept in a list of their own, each once.
std::uint32_t LinuxProcessSource::noteOf(const ModulesUnknown& why) {
    if (!why) {
        return 0;
    }
    const auto it = std::find(notes_.begin(), notes_.end(), why);
    if (it != notes_.end()) {
        return static_cast<std::uint32_t>(it - notes_.begin()) + 1;
    }
    notes_.push_back(why);
    return static_cast<std::uint32_t>(notes_.size());
}

std::uint32_t LinuxProcessSource::intern(std::string_view name) {
    const std::uint32_t h = names_.intern(name);
    if (h != 0 && uses_.size() <= h) {
        uses_.resize(static_cast<std::size_t>(h) + 1);
    }
    return h;
}

// The module record of a program file shown by `name`, claimed by slot
// `owner` (kNone: a file that could not be stat'ed): the handle of its name,
// unless another file shown by the same name has that record already. Answers
// whether the record is new.
bool LinuxProcessSource::programHandle(std::string_view name, std::uint32_t owner,
                                       std::uint32_t& handle) {
    std::uint32_t h = names_.find(name);
    const std::uint64_t key = (std::uint64_t{owner} << 32) | h;
    if (h != 0) {
        if (const auto it = recordOf_.find(key); it != recordOf_.end()) {
            handle = it->second;
            return false;
        }
    }
    h = h == 0 ? names_.intern(name) : uses_[h].program ? names_.another(name) : h;
    if (uses_.size() <= h) {
        uses_.resize(static_cast<std::size_t>(h) + 1);
    }
    uses_[h].program = true;
    recordOf_.emplace((std::uint64_t{owner} << 32) | names_.find(name), h);
    handle = h;
    return true;
}

// Runs on the calling thread, in listing order: names get their handles in
// order of first sight, as a scan on one thread gives them. A process shown
// by its program file links to the module record of that file (by identity
// and root, as it was claimed), which the slot that looked at the file fills
// with its libraries; two files at one path have two records of that name.
void LinuxProcessSource::addSlot(const Slot& slot) {
    if (slot.kind == Slot::Kind::absent) {
        return;
    }
    const Worker& w = workers_[slot.worker];
    const std::string_view name(w.text.data() + slot.nameOffset, slot.nameLength);
    std::uint32_t module = 0;
    std::uint32_t note = 0;
    if (slot.kind == Slot::Kind::named) {
        module = intern(name); // shown by a name that gets no module record
        note = noteOf(slotNote(slot));
    } else {
        const std::uint32_t owner = slot.programOwner;
        if (programHandle(name, owner, module) && owner < slots_.size()) {
            const Slot& looked = slots_[owner];
            const Worker& lw = workers_[looked.worker];
            const auto first = static_cast<std::uint32_t>(libraries_.size());
            for (std::uint32_t k = 0; k < looked.libraryCount; ++k) {
                const std::uint32_t at = lw.libraryNames[looked.firstLibrary + 2 * k];
                const std::uint32_t end = lw.libraryNames[looked.firstLibrary + 2 * k + 1];
                // intern may grow uses_, so no reference into it is held here.
                const std::uint32_t h = intern(std::string_view(lw.text).substr(at, end - at));
                if (h != 0) {
                    uses_[h].library = true;
                    libraries_.push_back(h);
                }
            }
            const std::uint32_t looksNote = noteOf(slotNote(looked));
            HandleUse& u = uses_[module];
            u.firstLibrary = first;
            u.libraryCount = static_cast<std::uint32_t>(libraries_.size()) - first;
            u.note = looksNote;
        } else if (owner >= slots_.size() && uses_[module].note == 0) {
            // Its program file could not be stat'ed, so it cannot be told
            // apart from others of its name: a record without libraries,
            // shared only with processes in the same case.
            uses_[module].note = noteOf(slotNote(slot));
        }
        note = uses_[module].note;
    }
    const auto first = static_cast<std::uint32_t>(threads_.size());
    threads_.insert(threads_.end(), w.threads.begin() + slot.firstThread,
                    w.threads.begin() + slot.firstThread + slot.threadCount);
    processes_.push_back(Process{.pid = slot.pid,
                                 .ppid = slot.ppid,
                                 .startTime = slot.startTime,
                                 .module = module,
                                 .note = note,
                                 .priority = slot.priority,
                                 .flags = static_cast<std::uint16_t>(
                                     slot.flags | (slot.pid == selfPid_ ? sb::kFlagSelf : 0)),
                                 .firstThread = first,
                                 .threadCount = slot.threadCount,
                                 .cost = slot.cost});
}

void LinuxProcessSource::clearScan() {
    processes_.clear();
    byPid_.clear();
    threads_.clear();
    names_.clear();
    uses_.clear();
    uses_.resize(1); // handle 0 is never used
    libraries_.clear();
    notes_.clear();
}

FillResult LinuxProcessSource::layOut(std::span<std::byte> buffer) {
    sb::Writer w(buffer);
    const std::span<const sb::ThreadFields> threads(threads_);
    for (const Process& p : processes_) {
        const sb::ProcessFields f{.pid = p.pid,
                                  .parentPid = p.ppid,
                                  .module = p.module,
                                  .priority = p.priority,
                                  .flags = p.flags,
                                  .startTime = p.startTime,
                                  .note = p.note,
                                  .cpuTime = p.cost.cpuTime,
                                  .residentBytes = p.cost.residentBytes,
                                  .privateBytes = p.cost.privateBytes};
        if (!w.addProcess(f, threads.subspan(p.firstThread, p.threadCount))) {
            break;
        }
    }
    w.setTakenAt(scanStartedAt_);
    w.endProcesses();
    const std::span<const std::uint32_t> libs(libraries_);
    for (std::size_t h = 1; h <= names_.size() && w.ok(); ++h) {
        const auto handle = static_cast<std::uint32_t>(h);
        const HandleUse& u = uses_[h];
        if (u.program) {
            w.addModule(handle, names_.name(handle), libs.subspan(u.firstLibrary, u.libraryCount));
        } else if (u.library) {
            w.addModule(handle, names_.name(handle), {});
        }
        // Names shown in brackets (kernel threads, zombies, processes without
        // a known program file) have a handle but no module record.
    }
    if (!w.ok()) {
        w.abandon();
        return FillResult::bufferTooSmall;
    }
    return FillResult::ok;
}

} // namespace korv::os
