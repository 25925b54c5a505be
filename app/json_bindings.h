#pragma once
// The JSON mapper of the scripts, `Corvane.Json`: JSON text to Lua values and back.
//
//   local record = Corvane.Json.Decode('{"name": "Ada", "level": 3, "tags": ["a", "b"]}')
//   local hero = Corvane.Json.Decode(text, Hero)     -- the object gets the class `Hero`
//   local pos = Corvane.Json.Decode('{"x": 1, "y": 2, "z": 3}', Engine.Vector3)
//   local text = Corvane.Json.Encode(record [, pretty])
//
// Decoding: objects become tables, arrays Lua arrays (from 1), integers Lua integers, other
// numbers floats, null nil (so a null inside an array leaves a hole). With a type, the decoded
// object gets that class (a script class table, or one of the engine value types
// `Engine.Vector2`, `Vector3`, `Vector4`, `Quaternion`, `Color`, whose fields it must have).
// Encoding: a table whose keys are exactly 1..n is an array, any other table an object with its
// keys as texts in sorted order (number keys become decimal texts); the engine's value types
// are objects with their fields in order ({"x":..,"y":..,"z":..}, {"r":..,"g":..,"b":..,"a":..}).
// An empty table is "{}".
//
// Errors are script errors: invalid JSON names the line and column; a value that JSON cannot
// hold (a function, an engine object, NaN or an infinity, a key that is no text or number, a
// table that contains itself, text that is not UTF-8, nesting deeper than 200) names where it is.

namespace Script {
class Domain;
}

namespace App {

/// Binds `Corvane.Json` in `domain`: the boot's registration of the JSON object mapper.
void BindJson(Script::Domain& domain);

}  // namespace App
