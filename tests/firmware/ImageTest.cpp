#include "machine/FirmwareSet.h"

#include <gtest/gtest.h>

// The images as embedded: three per set, the entry points where the board expects them.
TEST(FirmwareImages, EntryPointsAndHold)
{
    for (int model : {1, 0})
    {
        SCOPED_TRACE(model);
        const FirmwareSet& set = embeddedFirmwareSet(model);
        for (const auto& image : set.images) ASSERT_NE(image.bytes, nullptr);
        const uint8_t* low = set.images[0].bytes;
        EXPECT_EQ(low[0x0000], 0xF3); // DI, then JMP to the start
        EXPECT_EQ(low[0x0001], 0xC3);
        EXPECT_EQ(low[0x0008], 0xC3); // RST 1: JMP to the receive handler
        EXPECT_EQ(low[0x0038], 0xC3); // RST 7: JMP to the warm start
        const uint8_t* banks = set.images[2].bytes;
        if (model == 1)
        {
            EXPECT_EQ(banks[0x16E0], 0xDB); // the start-up hold: IN 0x5F
            EXPECT_EQ(banks[0x16E1], 0x5F);
        }
        // Every ROM record keeps the zero bytes of its layout.
        const int size = model == 1 ? 24 : 32;
        for (int i = 0; i < 192; ++i)
        {
            const uint8_t* r = banks + (model == 1 ? i * 24 : i * 32);
            if (model == 1)
            {
                EXPECT_EQ(r[4] & 0xC0, 0);
                EXPECT_EQ(r[5] & 0x3F, 0);
                EXPECT_EQ(r[7] & 0x3F, 0);
                EXPECT_EQ(r[8], 0);
                EXPECT_NE(r[5] >> 6, 3);
                EXPECT_GT(r[14], 100) << "amp peak of record " << i;
            }
            else
            {
                for (int z : {1, 8, 23, 24, 25, 26}) EXPECT_EQ(r[z], 0) << i << " byte " << z;
                EXPECT_GT(r[9], 100) << "amp peak of record " << i;
            }
            (void)size;
        }
    }
}
