// Build-time tool: reads the schema's data tables and writes the generated C++.
//   schema_generator <data dir> <output dir>
// Fails (non-zero exit) when a table is malformed or a layout or name rule is broken.
#include "framework/schema/generator/schema_emit.h"
#include "framework/schema/generator/schema_model.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data dir> <output dir>\n", argv[0]);
        return 2;
    }
    schemagen::Schema schema;
    if (!schemagen::ReadSchema(argv[1], &schema) || !schemagen::ExpandAndCheck(&schema)) return 1;
    return schemagen::EmitAll(schema, argv[2]) ? 0 : 1;
}
