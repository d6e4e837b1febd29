#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/**
 * One sound: a program of the firmware's ROM (called by bank and index), or one or
 * more program records stored with the preset, plus values of the plug-in's own
 * preset parameters (parameter ID to normalised value).
 */
struct Preset
{
    juce::String name;
    juce::String category;
    int model = 1;              ///< 1 = WQ-5, 0 = WQ-3
    int romBank = -1;           ///< 1..3 for a factory program; 0 or less = not a ROM preset
    int romIndex = -1;          ///< 0..63 within the ROM bank
    juce::MemoryBlock patch;    ///< program records of `model`'s firmware, back to back
    juce::NamedValueSet modern; ///< parameter ID to normalised value, in insertion order

    static constexpr int maxPatchRecords = 8;

    /** What loading this preset may select on the machines. */
    enum class Program
    {
        none, ///< changes no program: neither a usable ROM call nor a whole record
        rom,  ///< ROM bank 1..3, index 0..63
        patch ///< at least one whole record in `patch`
    };

    /** True when the preset names a ROM program, valid or not; loading then ignores `patch`. */
    bool isRomPreset() const noexcept { return romBank > 0; }

    /** Record size of the preset's firmware: 32 bytes for WQ-3, 24 for WQ-5. */
    int recordSize() const noexcept { return model == 0 ? 32 : 24; }

    /**
     * What a load may do with this preset. Hand-made files can hold ROM calls out of
     * range or a patch shorter than one record: those select nothing, so they never
     * address memory outside the ROM banks or read past the patch.
     */
    Program program() const noexcept;

    /** Whole records a load writes: patch size / record size, at most 8; 0 unless `program()` is patch. */
    int patchRecordCount() const noexcept;
};

/** A bank owns its presets; FAVOURITES and the embedded banks are read-only and have no file. */
struct Bank
{
    juce::String name;
    bool isReadOnly = false;
    bool isFavourites = false;
    juce::File file;
    std::vector<Preset> presets;
};

/** The preset as a new JSON object: "name", "category", "model", then "romBank"/"romIndex", "patch", "modern"
 * when set. */
juce::var presetToVar(const Preset& preset);

/**
 * Reads a preset object; missing keys take their defaults and a var that is not an
 * object gives the default preset ("Init", "User", WQ-5, no program, no values).
 * "modern" values that are not finite numbers are dropped, the rest clamped to 0..1.
 */
Preset presetFromVar(const juce::var& value);

/** The bank as a JSON object: "format", "version", "bank", "presets". */
juce::var bankToVar(const Bank& bank);

/** The bank as text in the JSON writer's multi-line form (line ends "\n"; files get "\r\n" when written). */
juce::String bankToJson(const Bank& bank);

/**
 * Parses a bank text into `out` (name and presets; flags and file untouched).
 * False when the text is too deep or large to parse safely, does not parse, or is not an object.
 */
bool parseBankText(const juce::String& text, Bank& out);

/** Reads a bank file (a regular file of sane size) into `out`, setting `out.file`; false when it cannot be
 * used. */
bool readBankFile(const juce::File& file, Bank& out);

/** Writes the bank to `file` atomically as UTF-8 without BOM and "\r\n" line ends. */
bool writeBankFile(const Bank& bank, const juce::File& file);

/**
 * The file name stem for a bank name: the framework's legal file name with control
 * characters removed, leading dots, tildes and spaces stripped, never empty, and cut on
 * a character boundary to at most `maxBankFileStemBytes` bytes of UTF-8. It never holds
 * a path separator, so a file made from it is always a direct child of its folder.
 */
juce::String bankFileStem(const juce::String& bankName);

inline constexpr int maxBankFileStemBytes = 200;
inline constexpr const char* bankFileSuffix = ".wq10bank";

/** The folder's first non-existent child for a bank of that name ("Name.wq10bank", then "Name (2).wq10bank",
 * ...). */
juce::File newBankFileIn(const juce::File& folder, const juce::String& bankName);

/**
 * Writes bank `index` to its file, giving it one in `banksFolder` first when it has none.
 * False, with the bank's file unchanged on disk, when the index is out of range, the bank
 * is read-only, or the folder or file cannot be written.
 */
bool saveBank(std::vector<Bank>& banks, int index, const juce::File& banksFolder);

/** Appends an empty bank with its own new file and writes it; its index, or -1 (and nothing appended) on
 * failure. */
int createBank(std::vector<Bank>& banks, const juce::String& name, const juce::File& banksFolder);

// Guarded file and JSON helpers shared by the bank list and favourites.

/** Deepest array/object nesting the readers accept; a real bank nests 4 deep. */
inline constexpr int maxJsonNesting = 32;
/** Largest bank file that is read at all. */
inline constexpr juce::int64 maxBankFileBytes = 8 * 1024 * 1024;

/**
 * Parses JSON only after a cheap scan shows it nests at most `maxJsonNesting` deep
 * (the framework's parser recurses once per level without a limit).
 * False, with `result` void, when it is too deep or does not parse.
 */
bool parseJsonGuarded(const juce::String& text, juce::var& result);

/** Nesting depth of arrays and objects, ignoring brackets inside strings; stops counting above `limit`. */
int jsonNestingDepth(const char* utf8, size_t size, int limit);

/**
 * Reads a regular file of at most `maxBytes` holding valid UTF-8 (a UTF-8 byte-order mark is
 * skipped). Never blocks on a FIFO or device. False when the file is missing, not regular,
 * too large, unreadable or not UTF-8.
 */
bool readTextFileGuarded(const juce::File& file, juce::int64 maxBytes, juce::String& text);

/**
 * Replaces `file` with `text` as UTF-8 without BOM, every "\n" written as "\r\n": a hidden
 * temporary file in the same folder is written, synced and renamed over the target, so the
 * target is either the old file or the whole new one. False on any failure.
 */
bool writeTextFileAtomically(const juce::File& file, const juce::String& text);
