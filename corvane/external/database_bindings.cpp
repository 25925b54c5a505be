#include "corvane/external/database_bindings.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "corvane/external/database.h"
#include "platform/script/bind.h"

namespace Script {

/// A table cell pushed as the script value of its kind; none becomes nil.
template <>
struct Converter<Corvane::External::DatabaseTable::Cell> {
    using Cell = Corvane::External::DatabaseTable::Cell;
    static void Push(lua_State* L, const Cell& cell) {
        std::visit(
            [L](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    lua_pushnil(L);
                else if constexpr (std::is_integral_v<T>)
                    lua_pushinteger(L, value);
                else
                    Converter<T>::Push(L, value);
            },
            cell);
    }
};

}  // namespace Script

namespace Corvane::External {

void BindDatabase(Script::Domain& domain) {
    Script::Bind<DatabaseTable>(domain, "Corvane.External.DatabaseTable")
        .Static("New", [] { return Engine::Ref<DatabaseTable>(std::make_shared<DatabaseTable>()); })
        .Method("FromBinary",
                [](DatabaseTable& table, std::optional<std::vector<std::uint8_t>> bytes) {
                    if (bytes) table.FromBinary(*bytes);
                    return Engine::RefTo(&table);
                })
        .Property("values", &DatabaseTable::values);

    Script::Bind<Database>(domain, "Corvane.External.Database").Static("New", [] {
        return Engine::Ref<Database>(std::make_shared<Database>());
    });
}

}  // namespace Corvane::External
