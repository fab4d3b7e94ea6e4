/* A thin C view of libmdb (mdbtools) for the differential tests: libmdb's
 * header does not compile as C++, so only mdb_oracle.c includes it. Tests only;
 * never linked into the reader. Pointers returned stay valid until the next
 * call on the same table. */
#ifndef QVX_JET_MDB_ORACLE_H
#define QVX_JET_MDB_ORACLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OracleDb OracleDb;
typedef struct OracleTable OracleTable;

OracleDb* oracle_open(const char* path);
void oracle_close(OracleDb* db);
/* Local tables (catalog type 1), user and system. */
int oracle_table_count(OracleDb* db);
const char* oracle_table_name(OracleDb* db, int i);

OracleTable* oracle_table_open(OracleDb* db, const char* name, size_t bindSize);
/* The same with no column bound (the cheapest walk libmdb has). */
OracleTable* oracle_table_open_unbound(OracleDb* db, const char* name);
void oracle_table_close(OracleTable* t);
unsigned oracle_table_num_rows(OracleTable* t);
int oracle_col_count(OracleTable* t);
const char* oracle_col_name(OracleTable* t, int i);
int oracle_col_type(OracleTable* t, int i);
int oracle_col_size(OracleTable* t, int i);
int oracle_col_scale(OracleTable* t, int i);
int oracle_col_prec(OracleTable* t, int i);
/* A column property as libmdb renders it (Booleans as "yes"/"no"), or NULL. */
const char* oracle_col_prop(OracleTable* t, int i, const char* name);

int oracle_index_count(OracleTable* t);
const char* oracle_index_name(OracleTable* t, int k);
int oracle_index_type(OracleTable* t, int k);
int oracle_index_flags(OracleTable* t, int k);
/* Fills up to `max` 0-based column positions and orders (1 ascending); returns the key count. */
int oracle_index_keys(OracleTable* t, int k, int* cols, int* ascending, int max);

/* Next row: 1 on a row, 0 at the end. */
int oracle_fetch(OracleTable* t);
/* The bound text of column i and its length. */
const char* oracle_value_text(OracleTable* t, int i, int* len);
/* The column's bytes in the row where libmdb found them (fixed columns). */
const unsigned char* oracle_value_raw(OracleTable* t, int i, int* len);
/* The complete value of an OLE column (free with oracle_free), or NULL. */
void* oracle_ole_full(OracleTable* t, int i, size_t* size);
void oracle_free(void* p);

#ifdef __cplusplus
}
#endif

#endif
