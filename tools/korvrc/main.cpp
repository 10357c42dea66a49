// korvrc - the resource compiler: turns a resource script into C++ tables.
//
//   korvrc input.rc -o out.cpp [-I dir]... [--depfile out.d]
//   korvrc input.rc --pot out.pot [--pot-name NAME] [-I dir]...
//
// The second form writes the script's texts as gettext template entries
// (UTF-8), their references naming the script NAME (the input's path when
// not given).
//
// Errors are printed as "file:line: message" and end the run with status 1;
// the output file is then left untouched.
#include "korvrc/Emit.hpp"
#include "korvrc/Parser.hpp"
#include "korvrc/Pot.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxInputBytes = 16u << 20;

std::optional<std::string> readFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxInputBytes || ec) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes beside the target and renames, so a reader never sees half a file.
bool writeFile(const fs::path& path, const std::string& bytes) {
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    return !ec;
}

std::string escapeForDepfile(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '$') {
            out += c == '$' ? '$' : '\\';
        }
        out += c;
    }
    return out;
}

int usage() {
    std::cerr << "usage: korvrc input.rc -o out.cpp [-I dir]... [--depfile out.d]\n"
                 "       korvrc input.rc --pot out.pot [--pot-name NAME] [-I dir]...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string input, output, depfile, pot, potName;
    std::vector<fs::path> includeDirs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string dir;
        if (arg == "-o") {
            if (!value(output)) {
                return usage();
            }
        } else if (arg == "--pot") {
            if (!value(pot)) {
                return usage();
            }
        } else if (arg == "--pot-name") {
            if (!value(potName)) {
                return usage();
            }
        } else if (arg == "--depfile") {
            if (!value(depfile)) {
                return usage();
            }
        } else if (arg == "-I") {
            if (!value(dir)) {
                return usage();
            }
            includeDirs.emplace_back(dir);
        } else if (arg.rfind("-I", 0) == 0) {
            includeDirs.emplace_back(arg.substr(2));
        } else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "korvrc: unknown option " << arg << "\n";
            return usage();
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage();
        }
    }
    if (input.empty() || (output.empty() == pot.empty())) {
        return usage();
    }

    const std::optional<std::string> text = readFile(input);
    if (!text) {
        std::cerr << "korvrc: cannot read " << input << "\n";
        return 1;
    }

    // A named file is looked for beside the file that names it, then in each
    // -I directory in the order given.
    const korv::rc::FileReader reader =
        [&](const std::string& name,
            const std::string& from) -> std::optional<korv::rc::FileContents> {
        std::vector<fs::path> candidates;
        if (fs::path(name).is_absolute()) {
            candidates.emplace_back(name);
        } else {
            candidates.push_back(fs::path(from).parent_path() / name);
            for (const fs::path& d : includeDirs) {
                candidates.push_back(d / name);
            }
        }
        for (const fs::path& c : candidates) {
            if (std::optional<std::string> bytes = readFile(c)) {
                return korv::rc::FileContents{c.lexically_normal().string(), std::move(*bytes)};
            }
        }
        return std::nullopt;
    };

    const korv::rc::ParseResult result = korv::rc::parseScript(*text, input, reader);
    if (result.error) {
        std::cerr << result.error->text() << "\n";
        return 1;
    }
    if (!pot.empty()) {
        if (!writeFile(pot, korv::rc::emitPot(*result.script, potName.empty() ? input : potName))) {
            std::cerr << "korvrc: cannot write " << pot << "\n";
            return 1;
        }
        return 0;
    }
    if (!writeFile(output,
                   korv::rc::emitCpp(*result.script, fs::path(input).filename().string()))) {
        std::cerr << "korvrc: cannot write " << output << "\n";
        return 1;
    }
    if (!depfile.empty()) {
        std::string deps = escapeForDepfile(output) + ":";
        deps += " " + escapeForDepfile(input);
        for (const std::string& in : result.script->inputs) {
            deps += " \\\n  " + escapeForDepfile(in);
        }
        deps += "\n";
        if (!writeFile(depfile, deps)) {
            std::cerr << "korvrc: cannot write " << depfile << "\n";
            return 1;
        }
    }
    return 0;
}
