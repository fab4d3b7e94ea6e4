// ODBC connect strings and the host's LogOnInfo: reading the data source, user and database out
// of a connect string (ParseLogOn), writing a qualified ODBC name back from them in a fixed
// item order without the password (RebuildConnect), and the item search both use.
//
// A connect string is items separated by ";", normally KEY=value: "ODBC", "DSN", "UID", "PWD",
// "DATABASE" or its short form "DBS". A key is found by plain, case-sensitive search of the whole
// text at character boundaries, first occurrence first, so it may be found inside an earlier
// item's value; an item runs from the match to the next ";". The password is the exception
// wherever it could leak: text inside a PWD item's value (up to its closing brace when it is
// braced, "PWD={a;b}") is never taken for another item, and RebuildConnect drops every PWD item,
// whatever its case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/fixed_text.h"

// Finds the item of `key` (or of `alternativeKey`, when given and `key` does not occur) in
// `text` and writes its value (the text after the item's first "="; empty without one), or the
// whole item when `wholeItem` is set, into `value` (at most valueCapacity - 1 bytes, cut at a
// character boundary; null: not written). With `remove`, the item leaves `text`: the text after
// its ";" moves up, or, for the last item, the text ends before the ";" that preceded it. True
// when the item was found; otherwise `value` is empty and `text` unchanged.
bool ExtractConnectItem(char* text, const char* key, const char* alternativeKey, char* value,
                        size_t valueCapacity, bool wholeItem, bool remove) noexcept;

// The operation behind the export ParseLogOnInfo: empties reservedText, dataSourceName,
// databaseName and userId, then, when `connectText` is an ODBC name (contains "ODBC"), fills
// the last three from its DSN, DATABASE (else DBS) and UID items, reading only the part before
// its first "-->". 0; 7 when `logOnInfo` is null or that part is longer than 255 characters
// (the fields stay empty).
ResultCode ParseLogOn(const char* connectText, LogOnInfo* logOnInfo) noexcept;

// The operation behind the export RebuildConnectBuf: rewrites the qualified ODBC name in
// `connectBuffer` as "ODBC;DSN=" dataSourceName ";UID=" userId ";" + what its connect part
// keeps once every PWD item and then the items of ODBC, DSN, UID and DATABASE (or DBS) are
// taken out, followed by ";" + "DATABASE=" databaseName "-->" + its table name. 0, buffer
// untouched, when the three values are empty or the buffer is no ODBC name; 7, buffer untouched,
// when the name has no "-->", when it is longer than 255 characters, when a LogOnInfo text is not
// terminated within its field, or when the rebuilt name would be longer than `maxLength` characters
// (the buffer holds maxLength + 1 bytes).
ResultCode RebuildConnect(const LogOnInfo* logOnInfo, char* connectBuffer,
                          size_t maxLength) noexcept;

// The longest rebuilt name RebuildConnectBuf writes into a buffer of `bufferSize` bytes, its
// terminator included: the host's size is taken as bytes whichever way it counts, so the buffer
// is never overrun; a size of 0 or less (a host that leaves the argument unused) stands for the
// 256 bytes every qualified-name buffer has.
size_t ConnectBufferLength(int32_t bufferSize) noexcept;

// Appends ";PWD=" and `password` to `connect`, putting the password in braces when it holds a
// ";" or starts with "{", so that no password can add items to the connect string. False,
// `connect` unchanged, when the result would not fit or the password would need braces and
// holds a "}" as well as a ";" (braces cannot carry it).
bool AppendPasswordItem(WorkingText* connect, const char* password) noexcept;
