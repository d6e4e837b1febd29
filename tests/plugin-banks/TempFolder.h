#pragma once

#include "tests/support/UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <string>

/** A fresh, empty folder under the system's temporary folder, deleted with everything in it. */
struct TempFolder
{
    TempFolder() : folder(createUniqueTempFolder("wq10-banks-test")) {}

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    juce::File folder;
};

/** The file's bytes exactly as on disk. */
inline std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

/** Writes the bytes as they stand (no line-end or encoding changes). */
inline void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    file.appendData(bytes.data(), bytes.size());
}

/** True when the text has line ends and every one of them is "\r\n". */
inline bool hasOnlyCrlfLineEnds(const std::string& text)
{
    size_t lineEnds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            if (i == 0 || text[i - 1] != '\r') return false;
            ++lineEnds;
        }
    return lineEnds > 0;
}
