#pragma once

#include <span>

/** A bank text the module carries: its "bank" name and its NUL-terminated UTF-8 bank JSON (compact form). */
struct EmbeddedBank
{
    const char* name;
    const char* text;
};

/**
 * The four embedded banks in list order: "Factory WQ-5", "Factory WQ-3",
 * "WQ-10 Extra A", "WQ-10 Extra B". The texts live for the life of the module.
 */
std::span<const EmbeddedBank> embeddedBanks();
