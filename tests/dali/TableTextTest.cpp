/*
 * Loads the same small table with plain texts and then with each escape case, compares what the
 * manager reports for gear 1 and 2, then saves the table and checks the bytes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DaliTestRig.h"
#include "LoneSurrogates.h"
#include "TempFolder.h"
#include "Utf8Text.h"

namespace {

// The result code and both entries go into one string, so a single comparison covers them all.
std::string Load(DaliTestRig& rig, const std::string& path, const std::string& text) {
    TempFolder::WriteAt(path, text);
    const int code = rig.Run("LoadFromFile", R"({"path":")" + path + R"("})").code;
    std::string table = std::to_string(code) + "\n";
    for (int a : {1, 2}) table += rig.Run("GetBallastInfo", R"({"addr":)" + std::to_string(a) + "}").replies.at(0) + "\n";
    return table;
}

}  // namespace

// A table file whose texts escape half of a surrogate pair alone is taken whole, as the same
// file with plain texts is, and the table saved from it is UTF-8.
TEST(DaliTableText, AFileWithEscapedLoneSurrogatesLoads) {
    TempFolder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string in = dir / "in.json", out = dir / "out.json";
    auto file = [](const std::string& text) {
        // The text lands in a key of entry 1, a value of entry 2 and a top-level value.
        return R"({"ballasts":[{"addr":1,"online":true,"groups":[true,false,true],"scenes":[10,20],")" + text +
               R"(":"x"},{"addr":2,"scenes":[7],"note":")" + text + R"("}],"doctype":")" + text +
               R"(","versioncode":1})";
    };
    DaliTestRig plain;
    const std::string expected = Load(plain, in, file("plain"));
    // Without this, two loads failing alike would compare equal.
    ASSERT_EQ(expected.substr(0, 2), "0\n");
    for (const lone_surrogates::Case& c : lone_surrogates::Cases()) {
        SCOPED_TRACE(c.what);
        // A new rig per case keeps entries of an earlier load from hiding a failed one.
        DaliTestRig rig;
        EXPECT_EQ(Load(rig, in, file(c.json)), expected);
        ASSERT_EQ(rig.Run("SaveToFile", R"({"path":")" + out + R"("})").code, 0);
        std::ifstream saved(out, std::ios::binary);
        std::stringstream bytes;
        bytes << saved.rdbuf();
        EXPECT_TRUE(zu::utf8::Valid(bytes.str()));
        EXPECT_NE(bytes.str().find(R"("addr":1,"online":true,"groups":[true,false,true)"), std::string::npos);
    }
}
