// An assertion in the crash data: the failed site and its message as named values, so that
// reports of the same failure group together under the site's hash.
#pragma once

#include "core/system/assert.h"
#include "core/system/structured_data.h"

/// Writes, in this order: "tb_assertion_failure" (true), "tb_assert_filename", "tb_assert_fullpath",
/// "tb_assert_line", "tb_assert_expression", "tb_assert_message", "tb_assert_unformatted_message",
/// "tb_assert_hash" (the site hash, computed when not yet cached), "tb_assert_scope" and
/// "tb_assert_lua_stack". Texts may be null (written empty).
void WriteAssertionRecord(kdx::StructuredData::StructuredData& data, tb::AssertSite& site,
                          const char* fileName, const char* message, const char* unformattedMessage,
                          const char* scope, const char* luaStack);
