/*
 * Checks the report lengths worked out from a HID descriptor and the fallback when it gives none.
 */
#include <gtest/gtest.h>

#include "ZuHid.h"

TEST(ZuHid, ReportLengthsComeFromTheDescriptor) {
    // Vendor page, 64-byte input and 32-byte output reports without report ids.
    const uint8_t vendor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                              0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02,
                              0x95, 0x20, 0x09, 0x01, 0x91, 0x02, 0xC0};
    ZuHidReportLengths l = ZuHidParseReportLengths(vendor, sizeof vendor);
    // One byte for the report id is added even though this descriptor uses none: 0x40 + 1 = 65 and
    // 0x20 + 1 = 33.
    EXPECT_EQ(l.input, 65);
    EXPECT_EQ(l.output, 33);

    ZuHidReportLengths none = ZuHidParseReportLengths(nullptr, 0);
    EXPECT_EQ(none.input, 65);
    EXPECT_EQ(none.output, 65);

    const uint8_t truncated[] = {0x75, 0x08, 0x95};  // item cut short
    ZuHidReportLengths t = ZuHidParseReportLengths(truncated, sizeof truncated);
    EXPECT_EQ(t.output, 65);
}
