// Data tables read by a real script assembly: the scripts decode the bytes and see every cell
// at its own width.

#include <gtest/gtest.h>

#include <limits>

#include "corvane/external/database_bindings.h"
#include "corvane/pack/database_writer.h"
#include "platform/script/assembly.h"
#include "platform/script/domain.h"

namespace {

using Corvane::External::DatabaseWriter;

// Describe walks a fixed 8 columns, the width of the test's table, so that a nil cell in the last
// column is still listed. It uses math.type to tell integers from floats. Untouched catches the
// decoding error with pcall and joins what is left: the success flag, the table's values, whether
// nil input returns the same table, whether a Database can be made, and the error text cut to its
// "data table:" part.
const char* kSource = R"lua(
local Tables = {}

-- Decodes `bytes` and describes every cell as "type:value".
function Tables.Describe(bytes)
    local decoded = Corvane.External.DatabaseTable.New():FromBinary(bytes)
    local values = decoded.values
    local out = {}
    for r = 1, #values do
        local row = values[r]
        for c = 1, 8 do
            local v = row[c]
            local text
            if type(v) == "table" then
                local items = {}
                for i = 1, #v do
                    items[i] = type(v[i]) == "table" and ("[" .. table.concat(v[i], ",") .. "]")
                        or (math.type(v[i]) .. " " .. v[i])
                end
                text = "{" .. table.concat(items, ",") .. "}"
            elseif type(v) == "number" then
                text = math.type(v) .. " " .. string.format("%d", v)
            else
                text = type(v) .. " " .. tostring(v)
            end
            out[#out + 1] = text
        end
    end
    return table.concat(out, "|")
end

function Tables.Untouched(bytes)
    local t = Corvane.External.DatabaseTable.New()
    local ok, err = pcall(t.FromBinary, t, bytes)
    local database = Corvane.External.Database.New()
    return tostring(ok) .. " " .. tostring(t.values) .. " " .. tostring(t:FromBinary(nil) == t)
        .. " " .. tostring(database ~= nil) .. " " .. tostring(err):match("data table: [%w ]+")
end
return { ["Test.Tables"] = Tables }
)lua";

class DatabaseScriptTest : public ::testing::Test {
protected:
    Script::Domain domain = Script::Domain::Create();

    // The script names Corvane.External only inside its functions, so binding after the assembly
    // is loaded is early enough: the names are looked up when a method runs.
    void SetUp() override {
        Script::AssemblyModule module{"tables", kSource};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        Corvane::External::BindDatabase(domain);
    }

    // Passes the bytes to a one-parameter script method as text with an explicit length. Lua
    // strings can hold zero bytes, which the tables are full of, so nothing is cut off at the
    // first one.
    std::string Call(const char* method, const std::vector<std::uint8_t>& bytes) {
        auto call = domain.GetType("Test.Tables").GetMethod(method, 1).Begin();
        call.PushText({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        return call.InvokeForResult().AsText();
    }
};

TEST_F(DatabaseScriptTest, CellsReachScriptsAtTheirOwnWidths) {
    // One column per cell kind, with code 0 last as a column that holds none and must reach the
    // script as nil. The 64-bit maximum would lose its last digits if it passed through a
    // floating-point number.
    DatabaseWriter writer({1, 2, 3, 4, 5, 31, 32, 0});
    writer.AddRow({std::uint8_t{255}, std::int16_t{-1}, std::int32_t{-2},
                   std::numeric_limits<std::int64_t>::max(), std::string("héllo"),
                   std::vector<std::int32_t>{1, 2}, std::vector<std::vector<std::int32_t>>{{3}, {}},
                   std::monostate{}});
    EXPECT_EQ(Call("Describe", writer.ToBytes()),
              "integer 255|integer -1|integer -2|integer 9223372036854775807|string héllo|"
              "{integer 1,integer 2}|{[3],[]}|nil nil");
}

TEST_F(DatabaseScriptTest, ErrorsReachTheScriptAndLeaveTheTableEmpty) {
    // One column of code 3 and one announced row need 4 bytes, but only the 7 follows. The call
    // must fail with the table's values still nil.
    std::vector<std::uint8_t> truncated = {1, 0, 0, 0, 3, 1, 0, 0, 0, 7};
    EXPECT_EQ(Call("Untouched", truncated),
              "false nil true true data table: 1 rows of 4 or more bytes announced");
}

}  // namespace
