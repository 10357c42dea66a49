// LinuxProcessSource: a process's program file and its libraries. The mount
// check is made here; everything that touches the file, its root or a
// library directory is asked of the helper (ProbeClient.hpp), each question
// with a deadline.
#include "os/linux/LinuxProcessSource.hpp"

#include "os/SmallFile.hpp"
#include "os/linux/ProcDir.hpp"
#include "os/linux/SourceParts.hpp"
#include "res/Text.hpp"

#include <cerrno>
#include <optional>

namespace korv::os {

using linux_proc::appendName;

std::size_t LinuxProcessSource::FileSeenHash::operator()(const FileSeen& f) const {
    std::uint64_t h = f.inode;
    h = (h ^ f.major) * 0x100000001b3ULL;
    h = (h ^ f.minor) * 0x100000001b3ULL;
    h = (h ^ f.mountNamespace) * 0x100000001b3ULL;
    return static_cast<std::size_t>(h ^ std::hash<std::string>{}(f.root) ^
                                    (f.rootDetached ? 1 : 0));
}

namespace {

// The files that did not answer are remembered across snapshots, up to
// this many; past it the memory starts again.
constexpr std::size_t kMaxSilentFiles = 4096;

// A snapshot waits for at most this many program files that do not answer
// (each up to ProbeClient::kDeadline); the rest are asked in the next one.
// A user who stacks a thousand files on a file system that stopped
// answering then costs each snapshot a second at most, not minutes.
constexpr std::uint32_t kMaxSilencesPerSnapshot = 3;

} // namespace

bool LinuxProcessSource::askProbe(linux_proc::probe::Op op, const FileSeen& seen,
                                  const ProgramAt& at, linux_proc::probe::Answer& answer,
                                  ModulesUnknown& why) {
    using Why = ModulesUnknown::Why;
    {
        const std::lock_guard<std::mutex> hold(seenLock_);
        if (silent_.contains(seen)) {
            why = ModulesUnknown::because(Why::silent);
            return false;
        }
        if (silencesThisSnapshot_ >= kMaxSilencesPerSnapshot) {
            why = ModulesUnknown::because(Why::unasked);
            why.limit = kMaxSilencesPerSnapshot;
            return false;
        }
    }
    linux_proc::ProbeClient::Result r = probes_[at.probe]->ask(op, at.pid, at.startTime);
    using Outcome = linux_proc::ProbeClient::Outcome;
    switch (r.outcome) {
    case Outcome::answered:
        break;
    case Outcome::silent: {
        const std::lock_guard<std::mutex> hold(seenLock_);
        if (silent_.size() >= kMaxSilentFiles) {
            silent_.clear();
        }
        silent_.emplace(seen, true);
        ++silencesThisSnapshot_;
        why = ModulesUnknown::because(Why::silent);
        return false;
    }
    case Outcome::missing:
        why = ModulesUnknown::because(Why::helperMissing);
        return false;
    case Outcome::unstartable:
        why = ModulesUnknown::withError(Why::helperUnstartable, r.error);
        return false;
    case Outcome::broken:
        why = ModulesUnknown::because(Why::helperBroken);
        return false;
    }
    if (r.answer.ended) {
        why = ModulesUnknown::withError(Why::programUnreadable, ESRCH);
        return false;
    }
    answer = std::move(r.answer);
    return true;
}

ModulesUnknown LinuxProcessSource::lookUpLibraries(int pidFd, const ProgramAt& at,
                                                   const ClaimProgram& claim,
                                                   std::vector<std::string>& libraries) {
    using Why = ModulesUnknown::Why;
    // Before the helper is asked at all: a file on a mount that may not
    // answer is not even handed to it.
    linux_proc::FileMapping mapping;
    if (at.programRefusal) {
        if (*at.programRefusal) {
            return ModulesUnknown::refused(Why::programRefused, *at.programRefusal);
        }
        mapping = at.mapping.value_or(linux_proc::FileMapping{});
    } else {
        linux_proc::MountCheck::ProgramFileLook look =
            mounts_.lookAtProgramFile(pidFd, at.path, at.startCode);
        if (look.refusal) {
            return ModulesUnknown::refused(Why::programRefused, std::move(look.refusal));
        }
        mapping = look.mapping.value_or(linux_proc::FileMapping{});
    }
    std::string rootLink = linux_proc::readLinkAt(pidFd, "root").value_or("");
    // The link shows a lazily unmounted root as "/" too. The kernel lists in
    // mountinfo only the mounts a root reaches, and writes it without asking
    // any of them: none for a detached root.
    char first[64];
    const bool detached =
        rootLink == "/" && readProcFileAt(pidFd, "mountinfo", first, sizeof first, procFs_) == 0;
    FileSeen seen{.major = mapping.device.major,
                  .minor = mapping.device.minor,
                  .inode = mapping.inode,
                  .mountNamespace = linux_proc::namespaceInode(pidFd, "ns/mnt"),
                  .root = std::move(rootLink),
                  .rootDetached = detached};
    if (mapping.inode == 0) {
        // No maps (a fixture): the process stands for its file.
        seen.major = UINT32_MAX;
        seen.inode = at.pid;
        seen.mountNamespace = at.startTime;
    }
    ModulesUnknown why;
    linux_proc::probe::Answer answer;
    // The helper found another program than the one this process is listed
    // with (it ran another between our look at its exe link and the
    // helper's): what it found is neither this process's nor, by the file's
    // mapping, any other's. Said as for a process that ended: the one listed,
    // running the program it shows, is gone.
    std::optional<ProgramKey> key;
    const auto ranAnother = [&](const linux_proc::probe::Answer& a) {
        return !a.exe.empty() && (a.exe != at.path || (key && a.key != *key));
    };
    const ModulesUnknown another = ModulesUnknown::withError(Why::programUnreadable, ESRCH);
    if (claim) {
        const std::lock_guard<std::mutex> hold(seenLock_);
        if (const auto it = identities_.find(seen); it != identities_.end()) {
            key = it->second;
        }
    }
    if (key && !claim(*key)) {
        return {};
    }
    // A file not met yet in this snapshot is asked for its libraries at once:
    // the answer names the file it looked at too, so a program that only one
    // process runs costs one question, not two. The rare process whose file
    // another worker claimed meanwhile has its answer dropped.
    if (!askProbe(linux_proc::probe::Op::libraries, seen, at, answer, why)) {
        return why;
    }
    if (ranAnother(answer)) {
        return another;
    }
    if (claim && !key) {
        if (!answer.key.file.exists) {
            return answer.unknown; // the file or its root could not be looked at
        }
        {
            const std::lock_guard<std::mutex> hold(seenLock_);
            identities_.emplace(seen, answer.key);
        }
        if (!claim(answer.key)) {
            return {};
        }
    }
    libraries = std::move(answer.libraries);
    return answer.unknown;
}

// The first process of this snapshot met with a program file (known by its
// identity and root, not by its path) looks at it, and its slot gets the
// file's libraries; every later process running that file, on any thread,
// finds the claim and reads nothing more. A process that runs the program it
// ran at the last snapshot takes what was found then (kept_).
void LinuxProcessSource::lookAtProgram(Worker& w, Slot& slot, int pidFd, std::string_view path,
                                       std::uint64_t startCode) {
    // maps is read on every snapshot: the device and inode of the mapped
    // program file tell, without touching that file, whether the process
    // still runs the program kept from the last snapshot.
    linux_proc::MountCheck::ProgramFileLook look =
        mounts_.lookAtProgramFile(pidFd, path, startCode);
    slot.exeHash = std::hash<std::string_view>{}(path);
    slot.mapping = look.mapping.value_or(linux_proc::FileMapping{});
    // What our mount table said of a device stays true while the table is the
    // same (kept_ is emptied once it changes), and the device of a mount in
    // our table is not given to another file system meanwhile. A file on such
    // a device that is mapped as a program cannot be written (ETXTBSY) until
    // the process leaves it by an exec, which lays its memory out anew
    // (execMarks).
    const bool keepable = look.byOurTable && look.mapping.has_value();
    if (keepable) {
        const KeptProcess* kept = keptOf(slot.pid, slot.startTime);
        if (kept != nullptr && kept->exeHash == slot.exeHash && kept->marks == slot.marks &&
            kept->mapping == *look.mapping) {
            useKept(w, slot, kept->program);
            return;
        }
    }
    const auto self = static_cast<std::uint32_t>(&slot - slots_.data());
    DirKey root{};
    const auto claim = [&](const ProgramKey& key) {
        root = key.root;
        slot.programOwner = claims_.claim(key, self);
        if (slot.programOwner != self) {
            return false;
        }
        w.claimed.emplace_back(self, key);
        // One look per program file and snapshot: where it fails (the process
        // ended meanwhile, a file that is not regular) the record keeps an
        // empty list rather than costing every process of that file another
        // try.
        looks_.fetch_add(1, std::memory_order_relaxed);
        return true;
    };
    std::vector<std::string>& libs = w.libraries;
    libs.clear();
    const bool refused = static_cast<bool>(look.refusal);
    const ModulesUnknown note =
        lookUpLibraries(pidFd,
                        {.path = path,
                         .pid = slot.pid,
                         .startTime = slot.startTime,
                         .startCode = startCode,
                         .programRefusal = std::move(look.refusal),
                         .mapping = look.mapping,
                         .probe = static_cast<std::size_t>(&w - workers_.data())},
                        claim, libs);
    setNote(w, slot, note);
    using Why = ModulesUnknown::Why;
    // Kept: a refusal by our table, and a look that read the file (or found
    // it damaged) in our own root; a chroot's or a container's loader
    // configuration is not watched between snapshots.
    slot.keep =
        keepable &&
        (refused || ((note.why == Why::known || note.why == Why::programDamaged) &&
                     slot.programOwner != linux_proc::ProgramClaims::kNone && root == DirKey{}));
    slot.firstLibrary = static_cast<std::uint32_t>(w.libraryNames.size());
    for (const std::string& lib : libs) {
        w.libraryNames.push_back(appendName(w.text, lib, "", ""));
        w.libraryNames.push_back(static_cast<std::uint32_t>(w.text.size()));
    }
    slot.libraryCount = static_cast<std::uint32_t>(w.libraryNames.size() - slot.firstLibrary) / 2;
}

// A process that runs the program it ran at the last snapshot: the slot gets
// what the look then found, and no file is touched.
void LinuxProcessSource::useKept(Worker& w, Slot& slot,
                                 const std::shared_ptr<const KeptProgram>& program) {
    slot.keep = true;
    slot.reused = program;
    setNote(w, slot, program->note);
    if (!program->claims) {
        return;
    }
    const auto self = static_cast<std::uint32_t>(&slot - slots_.data());
    slot.programOwner = claims_.claim(program->key, self);
    if (slot.programOwner != self) {
        slot.note = 0;
        return;
    }
    slot.firstLibrary = static_cast<std::uint32_t>(w.libraryNames.size());
    for (const std::string& lib : program->libraries) {
        w.libraryNames.push_back(appendName(w.text, lib, "", ""));
        w.libraryNames.push_back(static_cast<std::uint32_t>(w.text.size()));
    }
    slot.libraryCount = static_cast<std::uint32_t>(program->libraries.size());
}

const LinuxProcessSource::KeptProcess* LinuxProcessSource::keptOf(std::uint32_t pid,
                                                                  std::uint64_t startTime) const {
    const auto it =
        std::lower_bound(kept_.begin(), kept_.end(), pid,
                         [](const KeptProcess& k, std::uint32_t id) { return k.pid < id; });
    return it != kept_.end() && it->pid == pid && it->startTime == startTime ? &*it : nullptr;
}

// After the workers, on the calling thread: what this snapshot found that the
// next may keep, one record per process, the looks at one file shared.
void LinuxProcessSource::keepPrograms() {
    std::vector<KeptProcess> next;
    std::unordered_map<std::uint32_t, std::shared_ptr<const KeptProgram>> ofOwner;
    std::unordered_map<std::uint32_t, const ProgramKey*> keyOf; // of the owners that looked
    for (const Worker& w : workers_) {
        for (const auto& [owner, key] : w.claimed) {
            keyOf.emplace(owner, &key);
        }
    }
    for (const Slot& slot : slots_) {
        if (!slot.keep || slot.kind != Slot::Kind::program) {
            continue;
        }
        std::shared_ptr<const KeptProgram> program = slot.reused;
        if (!program && slot.programOwner == linux_proc::ProgramClaims::kNone) {
            auto refused = std::make_shared<KeptProgram>();
            refused->note = slotNote(slot);
            program = std::move(refused);
        } else if (!program && slot.programOwner < slots_.size()) {
            const Slot& owner = slots_[slot.programOwner];
            if (!owner.keep) {
                continue; // its owner's look failed or is not kept
            }
            auto [at, fresh] = ofOwner.try_emplace(slot.programOwner);
            if (fresh && owner.reused) {
                at->second = owner.reused;
            } else if (fresh && keyOf.contains(slot.programOwner)) {
                auto made = std::make_shared<KeptProgram>();
                made->claims = true;
                made->key = *keyOf.at(slot.programOwner);
                const Worker& ow = workers_[owner.worker];
                for (std::uint32_t k = 0; k < owner.libraryCount; ++k) {
                    const std::uint32_t from = ow.libraryNames[owner.firstLibrary + 2 * k];
                    const std::uint32_t to = ow.libraryNames[owner.firstLibrary + 2 * k + 1];
                    made->libraries.emplace_back(ow.text, from, to - from);
                }
                made->note = slotNote(owner);
                at->second = std::move(made);
            }
            program = at->second;
            if (!program) {
                continue;
            }
        }
        if (program) {
            next.push_back(KeptProcess{slot.pid, slot.startTime, slot.exeHash, slot.marks,
                                       slot.mapping, std::move(program)});
        }
    }
    std::sort(next.begin(), next.end(),
              [](const KeptProcess& a, const KeptProcess& b) { return a.pid < b.pid; });
    kept_ = std::move(next);
}

} // namespace korv::os
