#include "os/linux/ModuleNames.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace korv::os::linux_proc {

namespace {

// The code points of Unicode's general category Cf (format characters: bidi
// embeddings, overrides, isolates and marks, zero-width spaces and joiners,
// the byte order mark, interlinear annotation, tags) and the line and
// paragraph separators. Each can reorder, hide or break the text around it.
constexpr struct {
    char32_t first, last;
} kInvisible[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool mustEscape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return true; // C0, DEL and C1 controls; 0x9B alone is a terminal's CSI
    }
    for (const auto& r : kInvisible) {
        if (c >= r.first && c <= r.last) {
            return true;
        }
    }
    return false;
}

void appendOctal(std::string& out, unsigned char u) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + ((u >> 6) & 7)));
    out.push_back(static_cast<char>('0' + ((u >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (u & 7)));
}

void appendCodePoint(std::string& out, char32_t cp) {
    char buf[16];
    const int n = cp <= 0xFFFF
                      ? std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp))
                      : std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(cp));
    out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

std::size_t decodeUtf8(std::string_view s, char32_t& cp) {
    if (s.empty()) {
        return 0;
    }
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

void appendEscaped(std::string& out, std::string_view raw) {
    while (!raw.empty()) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(raw, cp);
        if (len == 0) {
            appendOctal(out, static_cast<unsigned char>(raw[0])); // not UTF-8: the byte itself
            raw.remove_prefix(1);
            continue;
        }
        if (cp == '\\') {
            out.append("\\\\"); // so that an escape in the text cannot pass for one of ours
        } else if (cp < 0x80 && mustEscape(cp)) {
            appendOctal(out, static_cast<unsigned char>(cp));
        } else if (mustEscape(cp)) {
            appendCodePoint(out, cp);
        } else {
            out.append(raw.substr(0, len));
        }
        raw.remove_prefix(len);
    }
}

void ModuleNames::clear() {
    pool_.clear();
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), std::uint16_t{0});
}

std::size_t ModuleNames::slotOf(std::string_view name, std::size_t hash) const {
    // slots_ is a power of two in size and never more than half full, so the
    // probe always ends at the name or at an empty slot.
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (;;) {
        const std::uint16_t h = slots_[i];
        if (h == 0) {
            return i;
        }
        const Entry& e = entries_[h - 1];
        if (e.hash == hash && std::string_view(pool_).substr(e.offset, e.length) == name) {
            return i;
        }
        i = (i + 1) & mask;
    }
}

void ModuleNames::rehash(std::size_t slotCount) {
    slots_.assign(slotCount, 0);
    const std::size_t mask = slotCount - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t i = entries_[k].hash & mask;
        while (slots_[i] != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] = static_cast<std::uint16_t>(k + 1);
    }
}

std::uint16_t ModuleNames::find(std::string_view name) const {
    if (slots_.empty()) {
        return 0;
    }
    return slots_[slotOf(name, std::hash<std::string_view>{}(name))];
}

std::uint16_t ModuleNames::intern(std::string_view name) {
    if (slots_.empty()) {
        rehash(1024);
    }
    const std::size_t hash = std::hash<std::string_view>{}(name);
    std::size_t slot = slotOf(name, hash);
    if (slots_[slot] != 0) {
        return slots_[slot];
    }
    if (entries_.size() >= kMaxNames) {
        return 0;
    }
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        rehash(slots_.size() * 2);
        slot = slotOf(name, hash);
    }
    entries_.push_back(Entry{pool_.size(), name.size(), hash});
    pool_.append(name);
    const auto handle = static_cast<std::uint16_t>(entries_.size());
    slots_[slot] = handle;
    return handle;
}

std::string_view ModuleNames::name(std::uint16_t handle) const {
    if (handle == 0 || handle > entries_.size()) {
        return {};
    }
    const Entry& e = entries_[handle - 1];
    return std::string_view(pool_).substr(e.offset, e.length);
}

} // namespace korv::os::linux_proc
