/*
 * Copies one failed assertion into the crash data as flat named values, joining the texts the
 * caller passes with what the site holds.
 */
#include "platform/crash/assertion_record.h"

void WriteAssertionRecord(kdx::StructuredData::StructuredData& data, tb::AssertSite& site,
                          const char* fileName, const char* message, const char* unformattedMessage,
                          const char* scope, const char* luaStack) {
    data.SetAssertionFailure();
    data.SetString("tb_assert_filename", fileName);
    // The full path, line and expression come from the site; the short file name above is the
    // caller's.
    data.SetString("tb_assert_fullpath", site.file);
    data.SetInt32("tb_assert_line", site.line);
    data.SetString("tb_assert_expression", site.expression);
    data.SetString("tb_assert_message", message);
    data.SetString("tb_assert_unformatted_message", unformattedMessage);
    data.SetUInt32("tb_assert_hash", tb::AssertSiteHash(site));
    data.SetString("tb_assert_scope", scope);
    data.SetString("tb_assert_lua_stack", luaStack);
}
