/* See mdb_oracle.h. glib.h and iconv.h go before mdbtools.h, which needs them. */
#include <glib.h>
#include <iconv.h>
#include <mdbtools.h>
#include <stdlib.h>
#include <string.h>

#include "mdb_oracle.h"

/* `names` owns only its array; the strings belong to the catalog entries of `mdb` and last until
   the handle is closed. */
struct OracleDb {
    MdbHandle* mdb;
    GPtrArray* names;
};

/* `bound` has one text buffer per column and `lengths` the matching sizes, both refilled by a
   fetch. Both are null in an unbound table. `db` is borrowed, so close the table before its
   database. */
struct OracleTable {
    OracleDb* db;
    MdbTableDef* table;
    char** bound;
    int* lengths;
};

OracleDb* oracle_open(const char* path) {
    MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb)
        return NULL;
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        mdb_close(mdb);
        return NULL;
    }
    /* Makes libmdb write bound Booleans as numbers instead of words. */
    mdb_set_boolean_fmt_numbers(mdb);
    OracleDb* db = calloc(1, sizeof *db);
    db->mdb = mdb;
    db->names = g_ptr_array_new();
    for (unsigned i = 0; i < mdb->num_catalog; i++) {
        MdbCatalogEntry* e = g_ptr_array_index(mdb->catalog, i);
        if (e->object_type == MDB_TABLE)
            g_ptr_array_add(db->names, e->object_name);
    }
    return db;
}

void oracle_close(OracleDb* db) {
    if (!db)
        return;
    /* TRUE releases the array's storage but not the strings, which the catalog still owns. */
    g_ptr_array_free(db->names, TRUE);
    mdb_close(db->mdb);
    free(db);
}

int oracle_table_count(OracleDb* db) {
    return (int)db->names->len;
}
const char* oracle_table_name(OracleDb* db, int i) {
    return g_ptr_array_index(db->names, i);
}

/* Columns must be read before the buffers are sized from num_cols and bound. The bind size is set
   on the database handle, not on the table, so tables open side by side should use the same
   `bindSize`. */
OracleTable* oracle_table_open(OracleDb* db, const char* name, size_t bindSize) {
    MdbTableDef* table = mdb_read_table_by_name(db->mdb, (gchar*)name, MDB_TABLE);
    if (!table)
        return NULL;
    mdb_read_columns(table);
    mdb_read_indices(table);
    mdb_rewind_table(table);
    mdb_set_bind_size(db->mdb, bindSize);
    OracleTable* t = calloc(1, sizeof *t);
    t->db = db;
    t->table = table;
    t->bound = calloc(table->num_cols, sizeof *t->bound);
    t->lengths = calloc(table->num_cols, sizeof *t->lengths);
    for (unsigned i = 0; i < table->num_cols; i++) {
        t->bound[i] = calloc(1, bindSize);
        /* libmdb counts bound columns from 1. It keeps both addresses and writes through them on
           later fetches, so neither array may move while the table is open. */
        mdb_bind_column(table, (int)i + 1, t->bound[i], &t->lengths[i]);
    }
    return t;
}

/* calloc leaves `bound` and `lengths` null, so oracle_value_text must not be called on this table.
   Indexes are not read either. */
OracleTable* oracle_table_open_unbound(OracleDb* db, const char* name) {
    MdbTableDef* table = mdb_read_table_by_name(db->mdb, (gchar*)name, MDB_TABLE);
    if (!table)
        return NULL;
    mdb_read_columns(table);
    mdb_rewind_table(table);
    OracleTable* t = calloc(1, sizeof *t);
    t->db = db;
    t->table = table;
    return t;
}

void oracle_table_close(OracleTable* t) {
    if (!t)
        return;
    /* The null test lets an unbound table skip the loop. The column count comes from the table
       definition, which therefore has to be freed afterwards. */
    for (unsigned i = 0; t->bound && i < t->table->num_cols; i++) free(t->bound[i]);
    free(t->bound);
    free(t->lengths);
    mdb_free_tabledef(t->table);
    free(t);
}

unsigned oracle_table_num_rows(OracleTable* t) {
    return t->table->num_rows;
}
int oracle_col_count(OracleTable* t) {
    return (int)t->table->num_cols;
}
/* Takes a position from 0 and does not check it; callers stay below oracle_col_count. */
static MdbColumn* col(OracleTable* t, int i) {
    return g_ptr_array_index(t->table->columns, i);
}
const char* oracle_col_name(OracleTable* t, int i) {
    return col(t, i)->name;
}
int oracle_col_type(OracleTable* t, int i) {
    return col(t, i)->col_type;
}
int oracle_col_size(OracleTable* t, int i) {
    return col(t, i)->col_size;
}
int oracle_col_scale(OracleTable* t, int i) {
    return col(t, i)->col_scale;
}
int oracle_col_prec(OracleTable* t, int i) {
    return col(t, i)->col_prec;
}
const char* oracle_col_prop(OracleTable* t, int i, const char* name) {
    return mdb_col_get_prop(col(t, i), name);
}

int oracle_index_count(OracleTable* t) {
    /* A table whose indexes were not read may have no array, which counts as 0. */
    return t->table->indices ? (int)t->table->indices->len : 0;
}
static MdbIndex* idx(OracleTable* t, int k) {
    return g_ptr_array_index(t->table->indices, k);
}
const char* oracle_index_name(OracleTable* t, int k) {
    return idx(t, k)->name;
}
int oracle_index_type(OracleTable* t, int k) {
    return idx(t, k)->index_type;
}
int oracle_index_flags(OracleTable* t, int k) {
    return idx(t, k)->flags;
}
/* Returns the full key count even when it exceeds `max`: with 3 keys and room for 2, it fills 2
   and returns 3. */
int oracle_index_keys(OracleTable* t, int k, int* cols, int* ascending, int max) {
    MdbIndex* ix = idx(t, k);
    int n = (int)ix->num_keys;
    for (int j = 0; j < n && j < max; j++) {
        /* libmdb numbers key columns from 1, so its column 1 becomes position 0. */
        cols[j] = ix->key_col_num[j] - 1;
        ascending[j] = ix->key_col_order[j] == MDB_ASC;
    }
    return n;
}

int oracle_fetch(OracleTable* t) {
    return mdb_fetch_row(t->table) ? 1 : 0;
}

const char* oracle_value_text(OracleTable* t, int i, int* len) {
    *len = t->lengths[i];
    return t->bound[i];
}

/* Points into the handle's page buffer rather than a copy, so use the bytes before the next fetch.
   A length of 0 or less gives NULL. */
const unsigned char* oracle_value_raw(OracleTable* t, int i, int* len) {
    MdbColumn* c = col(t, i);
    *len = c->cur_value_len;
    if (c->cur_value_len <= 0)
        return NULL;
    return t->db->mdb->pg_buf + c->cur_value_start;
}

void* oracle_ole_full(OracleTable* t, int i, size_t* size) {
    *size = 0;
    return mdb_ole_read_full(t->db->mdb, col(t, i), size);
}

void oracle_free(void* p) {
    free(p);
}
