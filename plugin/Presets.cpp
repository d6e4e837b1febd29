#include "plugin/Presets.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The framework's text-to-double reader overflows an int on a long run of exponent digits
// (undefined behaviour). The C library's reads the same decimal forms, in the C locale
// whatever the host's; hexadecimal text stays 0, as the framework reads it.
double doubleFromText(const juce::String& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string utf8 = text.trim().toStdString();
    const char* start = utf8.c_str();
    const char* digits = start + ((*start == '+' || *start == '-') ? 1 : 0);
    if (cLocale == static_cast<locale_t>(nullptr) || (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')))
        return 0.0;
    return strtod_l(start, nullptr, cLocale);
}

// The framework's int conversion casts doubles straight to int, which is undefined
// for hand-made values such as 1e30; clamp first and keep its truncation otherwise.
int intFromVar(const juce::var& v)
{
    if (v.isInt()) return static_cast<int>(v);

    if (v.isInt64())
        return static_cast<int>(juce::jlimit<juce::int64>(
            std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), static_cast<juce::int64>(v)));

    if (v.isDouble() || v.isString())
    {
        const double d = v.isDouble() ? static_cast<double>(v) : doubleFromText(v.toString());
        if (!std::isfinite(d)) return 0;
        return static_cast<int>(juce::jlimit(static_cast<double>(std::numeric_limits<int>::min()),
                                             static_cast<double>(std::numeric_limits<int>::max()), d));
    }

    return static_cast<int>(v);
}

bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

bool isRegularFileDescriptor(int fd, juce::int64& size)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<juce::int64>(st.st_size);
    return true;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Bank names come from users and imported files: anything the file system or a
// shell would take as structure, or that hides the file, goes.
bool isDroppedFromFileName(juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}
} // namespace

//==============================================================================
Preset::Program Preset::program() const noexcept
{
    if (isRomPreset()) return romBank <= 3 && romIndex >= 0 && romIndex <= 63 ? Program::rom : Program::none;

    return patch.getSize() >= static_cast<size_t>(recordSize()) ? Program::patch : Program::none;
}

int Preset::patchRecordCount() const noexcept
{
    if (program() != Program::patch) return 0;
    return juce::jmin(maxPatchRecords, static_cast<int>(patch.getSize() / static_cast<size_t>(recordSize())));
}

//==============================================================================
juce::var presetToVar(const Preset& preset)
{
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("name", preset.name);
    object->setProperty("category", preset.category);
    object->setProperty("model", preset.model == 0 ? "WQ-3" : "WQ-5");

    if (preset.romBank > 0)
    {
        object->setProperty("romBank", preset.romBank);
        object->setProperty("romIndex", preset.romIndex);
    }

    if (preset.patch.getSize() > 0)
        object->setProperty("patch", juce::String::toHexString(preset.patch.getData(),
                                                               static_cast<int>(preset.patch.getSize()), 0));

    if (!preset.modern.isEmpty())
    {
        juce::DynamicObject::Ptr modern = new juce::DynamicObject();
        for (const auto& entry : preset.modern)
        {
            // JSON has no NaN or infinity: the writer would put "null" there.
            const double value = entry.value;
            if ((isNumber(entry.value) || entry.value.isBool()) && std::isfinite(value))
                modern->setProperty(entry.name, value);
        }
        object->setProperty("modern", juce::var(modern.get()));
    }

    return juce::var(object.get());
}

Preset presetFromVar(const juce::var& value)
{
    Preset preset;
    preset.name = "Init";
    preset.category = "User";

    auto* object = value.getDynamicObject();
    if (object == nullptr) return preset;

    const auto& props = object->getProperties();
    preset.name = props.getWithDefault("name", "Init").toString();

    preset.category = props.getWithDefault("category", "User").toString();
    if (preset.category == "Sequence")
        preset.category = "Arp";
    else if (preset.category == "X-Osc")
        preset.category = "Keys";

    preset.model = props["model"].toString() == "WQ-3" ? 0 : 1;

    if (props.contains("romBank")) preset.romBank = intFromVar(props["romBank"]);
    if (props.contains("romIndex")) preset.romIndex = intFromVar(props["romIndex"]);

    const auto patchText = props["patch"].toString();
    if (patchText.isNotEmpty()) preset.patch.loadFromHexString(patchText);

    if (auto* modern = props["modern"].getDynamicObject())
    {
        for (const auto& entry : modern->getProperties())
        {
            if (!isNumber(entry.value)) continue;
            const double v = entry.value;
            if (std::isfinite(v)) preset.modern.set(entry.name, juce::jlimit(0.0, 1.0, v));
        }
    }

    return preset;
}

//==============================================================================
juce::var bankToVar(const Bank& bank)
{
    juce::Array<juce::var> presets;
    presets.ensureStorageAllocated(static_cast<int>(bank.presets.size()));
    for (const auto& preset : bank.presets)
        presets.add(presetToVar(preset));

    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("format", "VORLEK WQ-10 bank");
    object->setProperty("version", 1);
    object->setProperty("bank", bank.name);
    object->setProperty("presets", presets);
    return juce::var(object.get());
}

juce::String bankToJson(const Bank& bank)
{
    return juce::JSON::toString(bankToVar(bank), false, 15);
}

bool parseBankText(const juce::String& text, Bank& out)
{
    juce::var parsed;
    if (!parseJsonGuarded(text, parsed)) return false;

    auto* object = parsed.getDynamicObject();
    if (object == nullptr) return false;

    const auto& props = object->getProperties();
    out.name = props.getWithDefault("bank", "Bank").toString();
    out.presets.clear();
    if (auto* presets = props["presets"].getArray())
    {
        out.presets.reserve(static_cast<size_t>(presets->size()));
        for (const auto& element : *presets)
            out.presets.push_back(presetFromVar(element));
    }
    return true;
}

bool readBankFile(const juce::File& file, Bank& out)
{
    juce::String text;
    if (!readTextFileGuarded(file, maxBankFileBytes, text) || !parseBankText(text, out)) return false;
    out.file = file;
    return true;
}

bool writeBankFile(const Bank& bank, const juce::File& file)
{
    return writeTextFileAtomically(file, bankToJson(bank));
}

//==============================================================================
juce::String bankFileStem(const juce::String& bankName)
{
    const auto legal = juce::File::createLegalFileName(bankName);

    juce::String cleaned;
    for (auto p = legal.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isDroppedFromFileName(c)) cleaned += juce::String::charToString(c);
    }

    // A leading dot hides the file (and ".." names the parent); a leading tilde makes
    // the framework read the name as a home folder.
    cleaned = cleaned.trim();
    while (cleaned.startsWithChar('.') || cleaned.startsWithChar('~'))
        cleaned = cleaned.substring(1).trimStart();

    // File systems limit a name to 255 bytes; keep room for " (n)" and the suffix.
    juce::String stem;
    size_t bytes = 0;
    for (auto p = cleaned.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor(c);
        if (bytes + n > static_cast<size_t>(maxBankFileStemBytes)) break;
        bytes += n;
        stem += juce::String::charToString(c);
    }

    stem = stem.trimEnd();
    return stem.isEmpty() ? juce::String("Bank") : stem;
}

juce::File newBankFileIn(const juce::File& folder, const juce::String& bankName)
{
    return folder.getNonexistentChildFile(bankFileStem(bankName), bankFileSuffix, true);
}

bool saveBank(std::vector<Bank>& banks, int index, const juce::File& banksFolder)
{
    if (index < 0 || index >= static_cast<int>(banks.size())) return false;

    auto& bank = banks[static_cast<size_t>(index)];
    if (bank.isReadOnly) return false;

    if (!banksFolder.createDirectory().wasOk()) return false;

    if (bank.file == juce::File()) bank.file = newBankFileIn(banksFolder, bank.name);

    return writeBankFile(bank, bank.file);
}

int createBank(std::vector<Bank>& banks, const juce::String& name, const juce::File& banksFolder)
{
    Bank bank;
    bank.name = name;
    bank.file = newBankFileIn(banksFolder, name);
    banks.push_back(std::move(bank));

    const int index = static_cast<int>(banks.size()) - 1;
    if (!saveBank(banks, index, banksFolder))
    {
        // A bank without a file on disk would vanish at the next rescan with whatever
        // the caller put into it; better the caller knows now.
        banks.pop_back();
        return -1;
    }
    return index;
}

//==============================================================================
/** Walks the text as the framework's JSON parser reads strings (double or single quotes,
    backslash escapes) and calls `visit(i)` at each byte outside them; `visit` returns the
    index of the last byte it took, or `size` to stop. */
template <typename Visit>
static void forEachByteOutsideStrings(const char* utf8, size_t size, Visit&& visit)
{
    char quote = 0;
    for (size_t i = 0; i < size && utf8[i] != 0; ++i)
    {
        const char c = utf8[i];
        if (quote != 0)
        {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else
            i = visit(i);
    }
}

int jsonNestingDepth(const char* utf8, size_t size, int limit)
{
    int depth = 0;
    int deepest = 0;
    // Brackets inside names do not count.
    forEachByteOutsideStrings(utf8, size, [&](size_t i) {
        const char c = utf8[i];
        if (c == '[' || c == '{')
        {
            if (++depth > deepest)
            {
                deepest = depth;
                if (deepest > limit) return size;
            }
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        return i;
    });
    return deepest;
}

// The framework's JSON reader gathers integer digits in an int64 and exponent digits in
// an int without a bound, and takes whatever follows a minus as a digit: numbers a real
// bank never holds would overflow there, so they are refused before it reads them.
static bool hasUnsafeJsonNumber(const char* utf8, size_t size)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    bool unsafe = false;
    forEachByteOutsideStrings(utf8, size, [&](size_t i) {
        const char c = utf8[i];
        if (c == '-')
        {
            size_t j = i + 1;
            while (j < size && (utf8[j] == ' ' || utf8[j] == '\t' || utf8[j] == '\r' || utf8[j] == '\n')) ++j;
            if (j >= size || !isDigit(utf8[j])) unsafe = true;
            return unsafe ? size : i;
        }
        if (!isDigit(c) || (i > 0 && (isDigit(utf8[i - 1]) || utf8[i - 1] == '.'))) return i;

        // An integer part: at most 18 digits fit the reader's int64.
        size_t j = i;
        while (j < size && isDigit(utf8[j])) ++j;
        if (j - i > 18) unsafe = true;
        while (j < size && (isDigit(utf8[j]) || utf8[j] == '.')) ++j;
        if (j < size && (utf8[j] == 'e' || utf8[j] == 'E'))
        {
            ++j;
            if (j < size && (utf8[j] == '+' || utf8[j] == '-')) ++j;
            while (j < size && utf8[j] == '0') ++j;
            size_t digits = 0;
            while (j < size && isDigit(utf8[j])) ++j, ++digits;
            if (digits > 9) unsafe = true;
        }
        return unsafe ? size : j - 1;
    });
    return unsafe;
}

// The framework's JSON writer escapes a character outside the Basic Multilingual Plane as a
// UTF-16 surrogate pair, but its reader turns each \u escape into a code point of its own, so
// the character would come back as two lone surrogates. Such pairs become the character
// itself (raw UTF-8, which the reader takes as it is) before the reader sees the text.
static int hexQuad(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(p[i]));
        if (digit < 0) return -1;
        value = (value << 4) | digit;
    }
    return value;
}

static bool joinEscapedSurrogatePairs(const char* utf8, size_t size, std::string& out)
{
    bool changed = false;
    char quote = 0;
    out.clear();
    for (size_t i = 0; i < size && utf8[i] != 0; ++i)
    {
        const char c = utf8[i];
        if (quote == 0)
        {
            if (c == '"' || c == '\'') quote = c;
            out.push_back(c);
            continue;
        }
        if (c == quote)
            quote = 0;
        else if (c == '\\' && i + 1 < size)
        {
            // An escaped high surrogate directly followed by an escaped low one: 12 bytes.
            if (utf8[i + 1] == 'u' && i + 12 <= size && utf8[i + 6] == '\\' && utf8[i + 7] == 'u')
            {
                const int high = hexQuad(utf8 + i + 2);
                const int low = high >= 0xd800 && high <= 0xdbff ? hexQuad(utf8 + i + 8) : -1;
                if (low >= 0xdc00 && low <= 0xdfff)
                {
                    const auto code = static_cast<juce::juce_wchar>(0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
                    char bytes[4] = {};
                    juce::CharPointer_UTF8(bytes).write(code);
                    out.append(bytes, juce::CharPointer_UTF8::getBytesRequiredFor(code));
                    i += 11;
                    changed = true;
                    continue;
                }
            }
            out.push_back(c);
            out.push_back(utf8[++i]);
            continue;
        }
        out.push_back(c);
    }
    return changed;
}

bool parseJsonGuarded(const juce::String& text, juce::var& result)
{
    result = juce::var();
    const auto* utf8 = text.toRawUTF8();
    if (jsonNestingDepth(utf8, text.getNumBytesAsUTF8(), maxJsonNesting) > maxJsonNesting) return false;
    if (hasUnsafeJsonNumber(utf8, text.getNumBytesAsUTF8())) return false;

    std::string joined;
    const auto input = joinEscapedSurrogatePairs(utf8, text.getNumBytesAsUTF8(), joined)
                           ? juce::String::fromUTF8(joined.data(), static_cast<int>(joined.size()))
                           : text;

    if (juce::JSON::parse(input, result).failed())
    {
        result = juce::var();
        return false;
    }
    return true;
}

bool readTextFileGuarded(const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text.clear();

    // Non-blocking, so a FIFO never waits for a writer; fstat then refuses it.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;

    juce::int64 size = 0;
    bool ok = isRegularFileDescriptor(fd, size) && size <= maxBytes;

    std::string bytes;
    if (ok)
    {
        // The file may grow while we read: never take more than the limit.
        bytes.resize(static_cast<size_t>(size) + 1);
        size_t got = 0;
        for (;;)
        {
            if (got == bytes.size())
            {
                if (static_cast<juce::int64>(got) > maxBytes)
                {
                    ok = false;
                    break;
                }
                bytes.resize(got + 4096);
            }
            const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
            {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        ok = ok && static_cast<juce::int64>(got) <= maxBytes;
    }
    ::close(fd);
    if (!ok) return false;

    size_t start = 0;
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xef &&
        static_cast<unsigned char>(bytes[1]) == 0xbb && static_cast<unsigned char>(bytes[2]) == 0xbf)
        start = 3;

    const auto* data = bytes.data() + start;
    const auto length = bytes.size() - start;
    if (bytes.find('\0', start) != std::string::npos ||
        !juce::CharPointer_UTF8::isValidString(data, static_cast<int>(length)))
        return false;

    text = juce::String::fromUTF8(data, static_cast<int>(length));
    return true;
}

bool writeTextFileAtomically(const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory() || file.isDirectory()) return false;

    // "\n" becomes "\r\n" unless it already follows a "\r", as the framework's text writer does.
    const char* utf8 = text.toRawUTF8();
    std::string out;
    out.reserve(text.getNumBytesAsUTF8() + static_cast<size_t>(text.length() / 16) + 16);
    char previous = 0;
    for (const char* p = utf8; *p != 0; ++p)
    {
        if (*p == '\n' && previous != '\r') out.push_back('\r');
        out.push_back(*p);
        previous = *p;
    }

    // Hidden and without the bank suffix, so a temporary left by a crash is never read as a bank.
    const auto temp = folder.getChildFile(
        ".wq10-save-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()) + ".tmp");
    const auto tempPath = temp.getFullPathName();

    const int fd = ::open(tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;

    bool ok = writeAll(fd, out.data(), out.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tempPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

    if (!ok)
    {
        ::unlink(tempPath.toRawUTF8());
        return false;
    }

    // Make the rename itself durable; a failure here leaves a whole file either way.
    const int dirFd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
