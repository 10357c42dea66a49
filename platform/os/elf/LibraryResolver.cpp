#include "os/elf/LibraryResolver.hpp"

#include "os/FileKey.hpp"
#include "os/SmallFile.hpp"
#include "os/elf/ElfReader.hpp"
#include "os/elf/LdCache.hpp"
#include "os/elf/LdConf.hpp"
#include "os/elf/MachineDefaults.hpp"
#include "os/elf/SearchPath.hpp"
#include "os/linux/ProcDir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace korv::os::elf {

namespace {

FileKey stampOf(const FileTree& tree, const std::string& path) {
    struct ::stat st {};
    if (!tree.stat(path, st)) {
        return {};
    }
    return FileKey::of(st);
}

// Above this many remembered programs the memory is dropped and filled again;
// a desktop runs far fewer distinct program files at once.
constexpr std::size_t kMaxRememberedPrograms = 4096;

// The names in one search directory, read once per snapshot with getdents64:
// a program's ELF may name any number of libraries and directories, and each
// look-up is then a probe in memory instead of a stat. A directory that
// does not exist has no names; one that may be searched but not listed (mode
// --x, EACCES) is probed name by name as before (`listed` false).
struct DirNames {
    std::unordered_set<std::string> names;
    bool listed = true;
};

// At most `maxNames` names are read; a directory that holds more counts as
// not listed (`cut` set), so that its names are then tried one by one.
std::shared_ptr<const DirNames> listDirectory(const FileTree& tree, const std::string& dir,
                                              std::size_t maxNames, bool& cut) {
    auto out = std::make_shared<DirNames>();
    const Fd fd(tree.open(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (fd.get() < 0) {
        out->listed = errno == ENOENT || errno == ENOTDIR;
        return out;
    }
    cut = false;
    if (!linux_proc::forEachEntry<32768>(fd.get(), [&](const char* name) {
            if (out->names.size() == maxNames) {
                cut = true;
                return false;
            }
            out->names.emplace(name);
            return true;
        })) {
        out->listed = false;
    }
    if (cut) {
        out->names.clear();
        out->listed = false;
    }
    return out;
}

// A run path with each directory once, and at most kMaxRunPathDirs of them:
// the loader would search every one for every library, so a hostile run path
// of thousands would cost thousands of look-ups per name.
std::vector<std::string> boundedSearchPath(std::vector<std::string> dirs) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    for (std::string& d : dirs) {
        if (out.size() == kMaxRunPathDirs) {
            break;
        }
        if (seen.insert(d).second) {
            out.push_back(std::move(d));
        }
    }
    return out;
}

// Above this many roots (containers, chroots) the memory of all of them is
// dropped and filled again.
constexpr std::size_t kMaxRememberedRoots = 64;
// The loader cache of another process's root is read only up to this size
// (a larger one counts as no cache, and its libraries are then looked for in
// its directories): anyone may make roots of their own, and 64 of them with
// the largest cache our own may have would hold gigabytes. A distribution's
// cache is some tens or hundreds of kilobytes.
constexpr std::uint64_t kMaxForeignLdCacheBytes = 1 << 20;

} // namespace

struct LibraryResolver::Impl {
    ResolverConfig config;

    // The loader configuration of one root (ours, or a process's own root:
    // its /etc/ld.so.cache and /etc/ld.so.conf), read again when either file
    // changes, and the search directories listed in it since the last
    // beginSnapshot.
    struct Root {
        FileKey cacheStamp, confStamp;
        bool loaded = false;
        LoaderBound bound; // a bound its configuration reached, for its programs' details
        std::uint64_t generation = 0;
        std::unordered_multimap<std::string, LdCacheEntry> ldCache;
        std::vector<std::string> confDirs;
        std::unordered_map<std::string, std::shared_ptr<const DirNames>> listings;
        // What the ELF header of each library file looked at since the last
        // beginSnapshot said: programs that name the same libraries (many
        // copies of one program, say) find them without opening them again.
        struct Looked {
            bool elf = false;
            ElfClass elfClass = ElfClass::none;
            std::uint16_t machine = 0;
        };
        std::unordered_map<std::string, Looked> looked;
    };
    std::unordered_map<DirKey, Root, DirKeyHash> roots;
    // Generations are counted over all roots, so that a program's resolution
    // is redone when the configuration of its root has changed.
    std::uint64_t generation = 0;

    struct Program {
        ElfError error = ElfError::none;
        ElfDynamicInfo info;
        // Resolution depends on the loader configuration, on $ORIGIN and on
        // how our side names the root, so it is redone (without parsing) when
        // one of them has changed.
        std::uint64_t generation = 0;
        std::string origin;
        std::string shownRoot;
        std::vector<std::string> libraries;
        LoaderBound bound; // the first bound its resolution reached
    };
    // A program file is known by its identity and its root: the same file in
    // two roots finds two sets of libraries.
    struct ProgramInRoot {
        FileKey file;
        DirKey root;
        bool operator==(const ProgramInRoot&) const = default;
    };
    struct ProgramInRootHash {
        std::size_t operator()(const ProgramInRoot& k) const {
            return FileKeyHash{}(k.file) ^ (DirKeyHash{}(k.root) * 31);
        }
    };
    std::unordered_map<ProgramInRoot, Program, ProgramInRootHash> programs;
    std::size_t parses = 0;
    ElfError problem = ElfError::none;
    LoaderBound problemBound;

    // What this snapshot has cost so far (beginSnapshot starts again).
    struct Spent {
        std::size_t lookups = 0;
        std::size_t listings = 0;
        std::size_t listedNames = 0;
        std::uint64_t configBytes = 0;
    } spent;
    // What the program being resolved has cost, and the first bound it met;
    // a bound of the snapshot's makes the next snapshot resolve it again.
    std::size_t programLookups = 0;
    LoaderBound bound;
    bool snapshotBound = false;
    // The first bound is told, or the snapshot's, which says more: the next
    // snapshot may find more.
    void reach(LoaderBound::Kind kind, std::uint64_t limit) {
        const LoaderBound b{kind, limit};
        if (!bound || (b.ofSnapshot() && !snapshotBound)) {
            bound = b;
        }
        snapshotBound = snapshotBound || b.ofSnapshot();
    }
    // Counts one look-up; false once a bound forbids it.
    bool lookUp();
    bool mayLookUp();
    const std::vector<std::string> none{};

    Root& refreshSystem(const FileTree& tree);
    void resolve(Program& program, const std::string& origin, const FileTree& tree, Root& root);
    bool usable(const FileTree& tree, Root& root, const std::string& path,
                const ElfIdentity& program);
    bool mayRead(const FileTree& tree, const std::string& path) const {
        return !config.mayRead || config.mayRead(tree, path);
    }
    std::string findIn(const FileTree& tree, Root& root, std::span<const std::string> dirs,
                       const std::string& name, const ElfIdentity& program);
};

bool LibraryResolver::Impl::lookUp() {
    if (!mayLookUp()) {
        return false;
    }
    ++programLookups;
    ++spent.lookups;
    return true;
}

bool LibraryResolver::Impl::mayLookUp() {
    if (programLookups == kMaxProgramLookups) {
        reach(LoaderBound::Kind::programLookups, kMaxProgramLookups);
        return false;
    }
    if (spent.lookups == kMaxSnapshotLookups) {
        reach(LoaderBound::Kind::snapshotLookups, kMaxSnapshotLookups);
        return false;
    }
    return true;
}

LibraryResolver::Impl::Root& LibraryResolver::Impl::refreshSystem(const FileTree& tree) {
    if (roots.size() >= kMaxRememberedRoots && !roots.contains(tree.id())) {
        roots.clear();
        programs.clear(); // their generations refer to roots forgotten now
    }
    Root& root = roots[tree.id()];
    const bool cacheReadable = mayRead(tree, config.ldCachePath);
    FileKey cacheNow = cacheReadable ? stampOf(tree, config.ldCachePath) : FileKey{};
    FileKey confNow =
        mayRead(tree, config.ldConfPath) ? stampOf(tree, config.ldConfPath) : FileKey{};
    if (root.loaded && cacheNow == root.cacheStamp && confNow == root.confStamp) {
        return root;
    }
    // A file that changes while it is read gets a new stamp and is read again
    // at the next call.
    root.loaded = true;
    root.cacheStamp = cacheNow;
    root.confStamp = confNow;
    root.generation = ++generation;

    root.ldCache.clear();
    root.bound = {};
    std::vector<std::uint8_t> bytes;
    const std::uint64_t ownLimit = tree.ours() ? kMaxLdCacheBytes : kMaxForeignLdCacheBytes;
    const std::uint64_t left = kMaxSnapshotConfigBytes - spent.configBytes;
    const std::uint64_t limit = std::min(ownLimit, left);
    const ReadStatus cacheRead =
        cacheReadable ? readSmallFile(tree, config.ldCachePath, limit, bytes) : ReadStatus::missing;
    spent.configBytes += bytes.size();
    if (cacheRead == ReadStatus::tooLarge && limit < ownLimit) {
        // Read again in the next snapshot, which may afford it.
        root.loaded = false;
        root.bound = {LoaderBound::Kind::snapshotConfigBytes, kMaxSnapshotConfigBytes};
    }
    if (cacheRead == ReadStatus::ok) {
        std::vector<LdCacheEntry> entries;
        if (parseLdCache(bytes, entries) == LdCacheError::none) {
            root.ldCache.reserve(entries.size());
            for (LdCacheEntry& e : entries) {
                std::string key = e.key;
                root.ldCache.emplace(std::move(key), std::move(e));
            }
        }
        // A damaged cache is treated as no cache, as the dynamic loader does.
    }
    const std::uint64_t confLeft = kMaxSnapshotConfigBytes - spent.configBytes;
    LdConfResult conf = readLdConf(config.ldConfPath, tree, config.mayRead, confLeft);
    spent.configBytes += conf.bytesRead;
    root.confDirs = std::move(conf.dirs);
    if (!root.bound && conf.bound) {
        root.bound = conf.bound;
        if (confLeft < kMaxLdConfTotalBytes) {
            root.loaded = false; // the snapshot's bound may have cut it
        }
    }
    return root;
}

// The loader accepts a file only if it is an ELF object of the program's own
// class and machine; anything else in a search directory is passed over.
bool LibraryResolver::Impl::usable(const FileTree& tree, Root& root, const std::string& path,
                                   const ElfIdentity& program) {
    auto [at, fresh] = root.looked.try_emplace(path);
    Root::Looked& looked = at->second;
    if (fresh) {
        struct ::stat st {};
        Fd fd;
        ElfIdentity id;
        // stat first, so that a device node in a search directory is never opened.
        looked.elf = tree.stat(path, st) && S_ISREG(st.st_mode) &&
                     openRegularIn(tree, path, fd, st) == Opened::ok &&
                     readElfIdentity(FdSource(fd.get(), static_cast<std::uint64_t>(st.st_size)),
                                     id) == ElfError::none;
        looked.elfClass = id.elfClass;
        looked.machine = id.machine;
    }
    return looked.elf && looked.elfClass == program.elfClass && looked.machine == program.machine;
}

std::string LibraryResolver::Impl::findIn(const FileTree& tree, Root& root,
                                          std::span<const std::string> dirs,
                                          const std::string& name, const ElfIdentity& program) {
    for (const std::string& dir : dirs) {
        auto at = root.listings.find(dir);
        if (at == root.listings.end()) {
            if (spent.listings == kMaxSnapshotListings) {
                reach(LoaderBound::Kind::snapshotListings, kMaxSnapshotListings);
                return {};
            }
            std::shared_ptr<const DirNames> names;
            // A directory that may not answer has, for us, no names.
            if (mayRead(tree, dir)) {
                bool cut = false;
                ++spent.listings;
                names = listDirectory(tree, dir, kMaxSnapshotListedNames - spent.listedNames, cut);
                spent.listedNames += names->names.size();
                if (cut) {
                    reach(LoaderBound::Kind::snapshotNames, kMaxSnapshotListedNames);
                    return {};
                }
            } else {
                names = std::make_shared<const DirNames>();
            }
            at = root.listings.emplace(dir, std::move(names)).first;
        }
        if (!lookUp()) {
            return {};
        }
        if (at->second->listed && !at->second->names.contains(name)) {
            continue; // not there: no stat, no open
        }
        std::string path = dir == "/" ? "/" + name : dir + "/" + name;
        if (usable(tree, root, path, program)) {
            return path;
        }
    }
    return {};
}

void LibraryResolver::Impl::resolve(Program& program, const std::string& origin,
                                    const FileTree& tree, Root& root) {
    program.generation = root.generation;
    program.origin = origin;
    program.shownRoot = tree.shown("");
    program.libraries.clear();
    if (program.error != ElfError::none) {
        return;
    }
    const ElfDynamicInfo& info = program.info;
    const ElfIdentity& id = info.identity;
    MachineDefaults defaults = machineDefaults(id);
    DynamicTokens tokens{origin, config.libToken.empty() ? defaults.lib : config.libToken,
                         config.platformToken.empty() ? defaults.platform : config.platformToken};
    // DT_RPATH counts only when there is no DT_RUNPATH.
    std::vector<std::string> rpath, runpath;
    if (info.hasRunpath) {
        runpath = boundedSearchPath(expandSearchPath(info.runpath, tokens));
    } else if (info.hasRpath) {
        rpath = boundedSearchPath(expandSearchPath(info.rpath, tokens));
    }
    const std::vector<std::string>& allSystemDirs =
        config.defaultDirs.empty() ? defaults.dirs : config.defaultDirs;
    programLookups = 0;
    bound = {};
    snapshotBound = false;
    // kMaxSearchDirs from all sources, in the loader's order of search.
    std::size_t dirsLeft = kMaxSearchDirs - rpath.size() - runpath.size();
    const auto bounded = [&](const std::vector<std::string>& dirs) {
        const std::size_t n = std::min(dirs.size(), dirsLeft);
        dirsLeft -= n;
        if (n < dirs.size()) {
            reach(LoaderBound::Kind::searchDirs, kMaxSearchDirs);
        }
        return std::span<const std::string>(dirs.data(), n);
    };
    const std::span<const std::string> confDirs = bounded(root.confDirs);
    const std::span<const std::string> systemDirs = bounded(allSystemDirs);

    for (const std::string& name : info.needed) {
        std::string found;
        if (!mayLookUp()) {
            program.libraries.push_back(name); // not looked for
            continue;
        }
        if (name.find('/') != std::string::npos) {
            // The loader opens such a name as it stands: an absolute one in
            // the process's root.
            program.libraries.push_back(name.front() == '/' ? tree.shown(name) : name);
            continue;
        }
        found = findIn(tree, root, rpath, name, id);
        // LD_LIBRARY_PATH would be searched here, but the environment the
        // target process was started with is not known to us, so it is skipped.
        if (found.empty()) {
            found = findIn(tree, root, runpath, name, id);
        }
        // -z nodeflib programs ask the loader to skip the cache and the system
        // directories.
        if (found.empty() && !info.noDefaultLib) {
            auto [first, last] = root.ldCache.equal_range(name);
            // Entries for a hardware-capability subdirectory are the loader's
            // second choice; the plain entry is taken when there is one.
            for (int pass = 0; pass < 2 && found.empty(); ++pass) {
                for (auto it = first; it != last && found.empty(); ++it) {
                    const LdCacheEntry& e = it->second;
                    if ((e.hwcap == 0) == (pass == 0) && ldCacheFlagsMatch(e.flags, id) &&
                        lookUp() && mayRead(tree, e.value) && usable(tree, root, e.value, id)) {
                        found = e.value;
                    }
                }
            }
            // The cache is built from the ld.so.conf directories; searching them
            // too finds a library installed since ldconfig last ran.
            if (found.empty()) {
                found = findIn(tree, root, confDirs, name, id);
            }
            if (found.empty()) {
                found = findIn(tree, root, systemDirs, name, id);
            }
        }
        // Named as the process's maps would name it from our side.
        program.libraries.push_back(found.empty() ? name : tree.shown(found));
    }
    program.bound = bound ? bound : root.bound;
    if (snapshotBound || (root.bound && !root.loaded)) {
        program.generation = 0; // the next snapshot may afford it
    }
}

LibraryResolver::LibraryResolver(ResolverConfig config) : impl_(std::make_unique<Impl>()) {
    impl_->config = std::move(config);
}

LibraryResolver::~LibraryResolver() = default;

const std::vector<std::string>& LibraryResolver::librariesOf(int fd, const struct ::stat& st,
                                                             std::string_view programPath,
                                                             const FileTree& tree,
                                                             ParsedProgram* parsed) {
    Impl& m = *impl_;
    m.problem = ElfError::none;
    m.problemBound = {};
    if (fd < 0 || !S_ISREG(st.st_mode)) {
        m.problem = ElfError::notOpenRegular;
        return m.none;
    }
    Impl::Root& root = m.refreshSystem(tree);
    const Impl::ProgramInRoot key{FileKey::of(st), tree.id()};
    auto it = m.programs.find(key);
    if (it == m.programs.end()) {
        if (m.programs.size() >= kMaxRememberedPrograms) {
            m.programs.clear();
        }
        Impl::Program program;
        if (parsed != nullptr) {
            program.error = parsed->error;
            program.info = std::move(parsed->info);
        } else {
            program.error =
                readElfDynamic(FdSource(fd, static_cast<std::uint64_t>(st.st_size)), program.info);
        }
        ++m.parses;
        it = m.programs.emplace(key, std::move(program)).first;
        it->second.generation = 0; // not resolved yet
    }
    Impl::Program& program = it->second;
    std::string origin = originOf(programPath);
    if (program.generation != root.generation || program.origin != origin ||
        program.shownRoot != tree.shown("")) {
        m.resolve(program, origin, tree, root);
    }
    m.problem = program.error;
    m.problemBound = program.error == ElfError::none ? program.bound : LoaderBound{};
    return program.libraries;
}

bool LibraryResolver::knows(const struct ::stat& st, const DirKey& root) const {
    return impl_->programs.contains(Impl::ProgramInRoot{FileKey::of(st), root});
}

ParsedProgram LibraryResolver::parse(int fd, const struct ::stat& st) {
    ParsedProgram p;
    p.error = readElfDynamic(FdSource(fd, static_cast<std::uint64_t>(st.st_size)), p.info);
    return p;
}

void LibraryResolver::beginSnapshot() {
    impl_->spent = {};
    for (auto& [id, root] : impl_->roots) {
        root.listings.clear();
        root.looked.clear();
    }
}

std::uint64_t LibraryResolver::configurationStamp(const FileTree& tree) const {
    const Impl& m = *impl_;
    const FileKey cache =
        m.mayRead(tree, m.config.ldCachePath) ? stampOf(tree, m.config.ldCachePath) : FileKey{};
    const FileKey conf =
        m.mayRead(tree, m.config.ldConfPath) ? stampOf(tree, m.config.ldConfPath) : FileKey{};
    return FileKeyHash{}(cache)*31 + FileKeyHash{}(conf);
}

std::size_t LibraryResolver::parseCount() const {
    return impl_->parses;
}

LoaderBound LibraryResolver::lastBound() const {
    return impl_->problemBound;
}

ElfError LibraryResolver::lastProblem() const {
    return impl_->problem;
}

} // namespace korv::os::elf
