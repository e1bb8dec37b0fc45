/* The incremental update of an edit of the document information. Plain C on MuPDF: every
   object that a longjmp could leave behind is declared with fz_var and dropped in fz_always. */

#include "incremental_update.h"

#include <stdio.h>
#include <string.h>

/* An object written in the update, for its cross-reference entry. */
typedef struct {
    int num, gen;
    /* Counted from the start of the whole file, original bytes included, not from the start of the
       update. */
    int64_t offset;
} written_object;

/* CIPHER_FILE means enciphered through doc->crypt; CIPHER_UNKNOWN makes check_update refuse the
   edit before a byte is written. */
typedef enum { CIPHER_NONE, CIPHER_FILE, CIPHER_UNKNOWN } cipher;

/* The ciphers that MuPDF can both read and write: RC4 and the two AES. */
static int writable_filter(fz_context* ctx, pdf_obj* encrypt, pdf_obj* name) {
    pdf_obj* method;
    /* A missing name counts as Identity, the default that the PDF standard gives to StmF and StrF. */
    if (!name || pdf_name_eq(ctx, name, PDF_NAME(Identity))) return 1;
    method = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(CF)), name),
                          PDF_NAME(CFM));
    return !method || pdf_name_eq(ctx, method, PDF_NAME(None)) ||
           pdf_name_eq(ctx, method, PDF_NAME(V2)) || pdf_name_eq(ctx, method, PDF_NAME(AESV2)) ||
           pdf_name_eq(ctx, method, PDF_NAME(AESV3));
}

static int is_identity(fz_context* ctx, pdf_obj* name) {
    return !name || pdf_name_eq(ctx, name, PDF_NAME(Identity));
}

/* How strings are enciphered: MuPDF enciphers what it writes with the string filter. */
static cipher string_cipher(fz_context* ctx, pdf_document* doc, pdf_obj* encrypt) {
    pdf_obj* strf;
    if (!doc->crypt) return CIPHER_NONE;
    /* Below V 4 there are no crypt filters: one algorithm covers strings and streams alike, so
       StrF means nothing there. */
    if (pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) < 4) return CIPHER_FILE;
    strf = pdf_dict_get(ctx, encrypt, PDF_NAME(StrF));
    if (!writable_filter(ctx, encrypt, strf)) return CIPHER_UNKNOWN;
    /* Identity has passed writable_filter too, so it is told apart here: its strings go out in the
       clear. */
    return is_identity(ctx, strf) ? CIPHER_NONE : CIPHER_FILE;
}

/* The Crypt filter of a stream's own, as the index of /Crypt in its /Filter; -1 without one. */
static int crypt_filter_index(fz_context* ctx, pdf_obj* filter) {
    int i, n;
    if (pdf_name_eq(ctx, filter, PDF_NAME(Crypt))) return 0;
    /* The length is 0 for anything but an array, so a missing filter or another single name ends
       at -1. */
    n = pdf_array_len(ctx, filter);
    for (i = 0; i < n; i++)
        if (pdf_name_eq(ctx, pdf_array_get(ctx, filter, i), PDF_NAME(Crypt))) return i;
    return -1;
}

/* How the XMP stream's data is enciphered. MuPDF enciphers stream data with the string filter
   too, so a stream filter that differs from it cannot be written. `*identity_filter` is set when
   the stream names the Identity crypt filter itself, which its new dictionary must keep. */
static cipher stream_cipher(fz_context* ctx, pdf_document* doc, pdf_obj* encrypt, pdf_obj* dict,
                            int* identity_filter) {
    pdf_obj *stmf, *strf, *params;
    int at;
    *identity_filter = 0;
    if (!doc->crypt) return CIPHER_NONE;
    /* A Crypt filter of the stream's own overrides the document's StmF, so it is looked at first. */
    at = crypt_filter_index(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Filter)));
    if (at >= 0) {
        params = pdf_dict_get(ctx, dict, PDF_NAME(DecodeParms));
        /* As an array, DecodeParms runs parallel to Filter: for [/Crypt /FlateDecode] the
           parameters wanted are at index 0. For a single filter it is the dictionary itself. */
        if (pdf_is_array(ctx, params)) params = pdf_array_get(ctx, params, at);
        *identity_filter = is_identity(ctx, pdf_dict_get(ctx, params, PDF_NAME(Name)));
        /* Any named filter but Identity is refused here, even one that writable_filter would
           accept. */
        return *identity_filter ? CIPHER_NONE : CIPHER_UNKNOWN;
    }
    /* When the file says that its metadata is not encrypted, the XMP stream is stored in the clear
       whatever StmF names. */
    if (!pdf_crypt_encrypt_metadata(ctx, doc->crypt)) return CIPHER_NONE;
    if (pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) < 4) return CIPHER_FILE;
    stmf = pdf_dict_get(ctx, encrypt, PDF_NAME(StmF));
    strf = pdf_dict_get(ctx, encrypt, PDF_NAME(StrF));
    if (!writable_filter(ctx, encrypt, stmf)) return CIPHER_UNKNOWN;
    if (is_identity(ctx, stmf)) return CIPHER_NONE;
    /* The names are compared, not their definitions: two filters of different names are refused
       even if both use the same method. */
    return pdf_name_eq(ctx, stmf, strf) ? CIPHER_FILE : CIPHER_UNKNOWN;
}

/* `obj` printed into `buffer`, its strings enciphered for object `num` `gen` when `crypt` is
   given. Binary strings go in hexadecimal, so that the update stays text but for the streams. */
static void append_object(fz_context* ctx, fz_buffer* buffer, pdf_obj* obj, pdf_crypt* crypt,
                          int num, int gen) {
    fz_output* out = fz_new_output_with_buffer(ctx, buffer);
    fz_try(ctx) {
        /* With a NULL `crypt` the strings are printed in the clear. Printing and closing can both
           throw, so the output is dropped in fz_always; `buffer` stays with the caller. */
        pdf_print_encrypted_obj(ctx, out, obj, 0, 1, crypt, num, gen);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The callback that pdf_encrypt_data writes through; the pieces it hands over are added one after
   the other. */
static void append_to_buffer(fz_context* ctx, void* buffer, const unsigned char* data, size_t n) {
    fz_append_data(ctx, (fz_buffer*)buffer, data, n);
}

/* 1 when the file's last cross-reference section (at startxref) is a classic table. */
static int ends_in_table(fz_context* ctx, pdf_document* doc) {
    unsigned char head[64];
    size_t n, at = 0;
    fz_seek(ctx, doc->file, doc->startxref, SEEK_SET);
    /* The loop below tests for a zero byte because strchr also finds the terminator of its string,
       and would take that byte for white space. */
    n = fz_read(ctx, doc->file, head, sizeof head);
    while (at < n && head[at] && strchr(" \t\r\n\f", head[at])) at++;
    /* The length comes first so that memcmp stays within the bytes read. Anything but the keyword,
       such as "12 0 obj", is taken for a cross-reference stream. */
    return n - at >= 4 && memcmp(head + at, "xref", 4) == 0;
}

/* The bytes needed for `value`, big-endian, at least one. */
static int width_of(int64_t value) {
    /* For 300, 300 >> 8 is 1 and 300 >> 16 is 0, so the width is 2. The limit of 8 stops the shift
       before it reaches the 64 bits of the type. */
    int width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) width++;
    return width;
}

/* The test has already lowered `width` when the body runs, so the highest byte goes first: 300 in
   a width of 2 gives 01 2C. */
static void put_big_endian(fz_context* ctx, fz_buffer* buffer, int64_t value, int width) {
    while (width-- > 0) fz_append_byte(ctx, buffer, (int)((value >> (8 * width)) & 0xFF));
}

/* The trailer entries that every section of the file carries on. */
static void put_trailer_entries(fz_context* ctx, pdf_document* doc, pdf_obj* trailer, pdf_obj* old,
                                int size, int info_num) {
    pdf_obj* value;
    /* `size` must be one more than the highest object number in use, the update's own objects
       included. */
    pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), size);
    pdf_dict_put(ctx, trailer, PDF_NAME(Root), pdf_dict_get(ctx, old, PDF_NAME(Root)));
    pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), pdf_new_indirect(ctx, doc, info_num, 0));
    if ((value = pdf_dict_get(ctx, old, PDF_NAME(Encrypt))) != NULL)
        pdf_dict_put(ctx, trailer, PDF_NAME(Encrypt), value);
    /* Up to revision 4 the standard security handler derives its key from ID as well, so an
       encrypted file could not be opened without it. */
    if ((value = pdf_dict_get(ctx, old, PDF_NAME(ID))) != NULL)
        pdf_dict_put(ctx, trailer, PDF_NAME(ID), value);
    /* Readers follow Prev for each object that the update does not list, which is how the
       unchanged ones are still found. */
    pdf_dict_put_int(ctx, trailer, PDF_NAME(Prev), doc->startxref);
}

/* Entries in ascending order of number: the table's subsections and the stream's /Index. */
static void sort_objects(written_object* objects, int n) {
    int i, j;
    /* An insertion sort is enough for the three objects at most that an update holds. */
    for (i = 1; i < n; i++)
        for (j = i; j > 0 && objects[j - 1].num > objects[j].num; j--) {
            written_object swap = objects[j];
            objects[j] = objects[j - 1];
            objects[j - 1] = swap;
        }
}

/* What the update holds while it is written; dropped by the caller whatever happens. */
typedef struct {
    /* write_update stores each object here as soon as it exists, so that the caller can drop it
       when a later call throws. `data` holds the XMP data first, then the rows of a
       cross-reference stream. */
    fz_buffer *out, *data;
    pdf_obj *info, *stream_dict, *trailer, *index, *widths;
} update_parts;

static void append_offset_line(fz_context* ctx, fz_buffer* out, const char* format, int64_t value) {
    char line[64];
    /* The longest format, the one that ends a cross-reference stream, takes 35 characters besides
       the number, so a 19-digit offset still fits: 54 and the final NUL. */
    snprintf(line, sizeof line, format, (long long)value);
    fz_append_string(ctx, out, line);
}

/* Checks what the update needs; SHIM_UPDATE_WRITTEN when it can be written. */
static shim_update_status check_update(fz_context* ctx, pdf_document* doc, const char** xmp,
                                       cipher* strings, cipher* stream, int* identity_filter) {
    pdf_obj* old_trailer = pdf_trailer(ctx, doc);
    pdf_obj* encrypt = pdf_dict_get(ctx, old_trailer, PDF_NAME(Encrypt));
    pdf_obj* metadata =
        pdf_dict_get(ctx, pdf_dict_get(ctx, old_trailer, PDF_NAME(Root)), PDF_NAME(Metadata));
    *strings = string_cipher(ctx, doc, encrypt);
    *stream = CIPHER_NONE;
    *identity_filter = 0;
    /* Only an indirect stream can be replaced under its own number. Without one the packet is
       given up, and the Info entries are still written alone. */
    if (*xmp && !(pdf_is_indirect(ctx, metadata) && pdf_is_stream(ctx, metadata))) *xmp = NULL;
    if (*xmp) *stream = stream_cipher(ctx, doc, encrypt, metadata, identity_filter);
    if (pdf_was_repaired(ctx, doc) || doc->startxref <= 0) return SHIM_UPDATE_NO_XREF;
    /* `*stream` stays CIPHER_NONE when no packet is written, so a stream filter that cannot be
       written does not stop an edit of Info alone. */
    if (*strings == CIPHER_UNKNOWN || *stream == CIPHER_UNKNOWN)
        return SHIM_UPDATE_UNKNOWN_ENCRYPTION;
    return SHIM_UPDATE_WRITTEN;
}

/* Builds the update in file order: the XMP stream, the Info dictionary, the cross-reference
   section. Each offset is `file_size` plus what `out` holds at that moment, so it must be noted
   just before its object is printed. Any MuPDF call may leave by longjmp; what exists by then
   stays in `parts`. */
static void write_update(fz_context* ctx, pdf_document* doc, const shim_info_entry* entries,
                         int count, const char* xmp, size_t xmp_len, int64_t file_size,
                         int file_ends_with_eol, cipher strings, cipher stream, int identity_filter,
                         update_parts* parts) {
    pdf_obj* old_trailer = pdf_trailer(ctx, doc);
    pdf_obj* old_info = pdf_dict_get(ctx, old_trailer, PDF_NAME(Info));
    pdf_crypt* string_crypt = strings == CIPHER_FILE ? doc->crypt : NULL;
    /* Room for the XMP stream, the Info dictionary and the cross-reference stream. */
    written_object objects[3];
    int n_objects = 0, use_table = ends_in_table(ctx, doc), size, info_num, i, n;
    fz_buffer* out;

    size = pdf_xref_len(ctx, doc);
    if (pdf_dict_get_int(ctx, old_trailer, PDF_NAME(Size)) > size)
        size = pdf_dict_get_int(ctx, old_trailer, PDF_NAME(Size));
    /* Numbered above both the loaded table and the trailer's Size, so that no existing object is
       hidden. With a table of 120 and a Size of 125, Info becomes 125 and `size` 126. */
    info_num = size++;

    out = parts->out = fz_new_buffer(ctx, 4096 + xmp_len);
    /* This newline is part of `out`, so the offsets count it: after a file of 5000 bytes the first
       object is at 5001. */
    if (!file_ends_with_eol) fz_append_byte(ctx, out, '\n');

    if (xmp) {
        /* These entries describe the old data. A Filter left behind, for one, would make readers
           decompress a packet that is stored raw. */
        static const char* dropped[] = {"Filter", "DecodeParms", "DL",          "Length",
                                        "F",      "FFilter",     "FDecodeParms"};
        pdf_obj* metadata =
            pdf_dict_get(ctx, pdf_dict_get(ctx, old_trailer, PDF_NAME(Root)), PDF_NAME(Metadata));
        /* The number and generation are kept so that the catalog's reference, which is not
           rewritten, leads to the new stream. */
        int num = pdf_to_num(ctx, metadata), gen = pdf_to_gen(ctx, metadata);
        /* A copy, so that the dictionary of the open document is not changed. */
        parts->stream_dict = pdf_copy_dict(ctx, metadata);
        for (i = 0; i < (int)(sizeof dropped / sizeof *dropped); i++)
            pdf_dict_dels(ctx, parts->stream_dict, dropped[i]);
        /* Without its Identity filter the stream would fall under the document's StmF, and readers
           would decipher plain data. */
        if (identity_filter) {
            pdf_obj* params = pdf_dict_put_dict(ctx, parts->stream_dict, PDF_NAME(DecodeParms), 1);
            pdf_dict_put(ctx, params, PDF_NAME(Name), PDF_NAME(Identity));
            pdf_dict_put(ctx, parts->stream_dict, PDF_NAME(Filter), PDF_NAME(Crypt));
        }
        /* The extra bytes leave room for what AES adds, an initialization vector and padding, 32
           bytes at most. */
        parts->data = fz_new_buffer(ctx, xmp_len + 64);
        if (stream == CIPHER_FILE)
            pdf_encrypt_data(ctx, doc->crypt, num, gen, append_to_buffer, parts->data,
                             (const unsigned char*)xmp, xmp_len);
        else
            fz_append_data(ctx, parts->data, xmp, xmp_len);
        /* Measured after enciphering: a packet of 1000 bytes under AES is padded to 1008 and
           becomes 1024 with its vector. */
        pdf_dict_put_int(ctx, parts->stream_dict, PDF_NAME(Length), (int64_t)parts->data->len);

        objects[n_objects].num = num;
        objects[n_objects].gen = gen;
        objects[n_objects++].offset = file_size + (int64_t)out->len;
        fz_append_printf(ctx, out, "%d %d obj\n", num, gen);
        /* The dictionary's strings follow the string cipher, even where the data follows another
           and is stored in the clear. */
        append_object(ctx, out, parts->stream_dict, string_crypt, num, gen);
        fz_append_string(ctx, out, "\nstream\n");
        fz_append_buffer(ctx, out, parts->data);
        /* The newline before "endstream" is not part of the data, and Length does not count it. */
        fz_append_string(ctx, out, "\nendstream\nendobj\n");
    }

    /* A new object rather than the old one rewritten: an Info that some other object also
       points at keeps what it was for that object. */
    parts->info = pdf_new_dict(ctx, doc, 16);
    /* Entries that the edit does not name, such as the dates, are carried over. A PDF without Info
       gives a length of 0, and the new dictionary starts empty. */
    n = pdf_dict_len(ctx, old_info);
    for (i = 0; i < n; i++)
        pdf_dict_put(ctx, parts->info, pdf_dict_get_key(ctx, old_info, i),
                     pdf_dict_get_val(ctx, old_info, i));
    for (i = 0; i < count; i++) {
        if (entries[i].len == 0)
            pdf_dict_dels(ctx, parts->info, entries[i].key);
        else
            pdf_dict_puts_drop(ctx, parts->info, entries[i].key,
                               pdf_new_string(ctx, entries[i].bytes, entries[i].len));
    }
    objects[n_objects].num = info_num;
    objects[n_objects].gen = 0;
    objects[n_objects++].offset = file_size + (int64_t)out->len;
    fz_append_printf(ctx, out, "%d 0 obj\n", info_num);
    /* Strings are enciphered for the new number, since in the older ciphers the key depends on the
       object that holds them. */
    append_object(ctx, out, parts->info, string_crypt, info_num, 0);
    fz_append_string(ctx, out, "\nendobj\n");

    parts->trailer = pdf_new_dict(ctx, doc, 10);
    if (use_table) {
        int64_t xref_at = file_size + (int64_t)out->len;
        sort_objects(objects, n_objects);
        fz_append_string(ctx, out, "xref\n");
        /* One subsection for each run of consecutive numbers: objects 7 and 125 give "7 1" and
           "125 1", while 124 and 125 share "124 2". */
        for (i = 0; i < n_objects; i = n) {
            n = i + 1;
            while (n < n_objects && objects[n].num == objects[n - 1].num + 1) n++;
            fz_append_printf(ctx, out, "%d %d\n", objects[i].num, n - i);
            for (; i < n; i++) {
                /* An entry must be exactly 20 bytes, because readers reach one by multiplication:
                   10 digits here, then 10 more characters with the generation, the "n" and a
                   two-byte line end. */
                append_offset_line(ctx, out, "%010lld", objects[i].offset);
                fz_append_printf(ctx, out, " %05d n\r\n", objects[i].gen);
            }
        }
        put_trailer_entries(ctx, doc, parts->trailer, old_trailer, size, info_num);
        fz_append_string(ctx, out, "trailer\n");
        /* Strings of a trailer are never enciphered: ID must be readable before there is a key. */
        append_object(ctx, out, parts->trailer, NULL, 0, 0);
        append_offset_line(ctx, out, "\nstartxref\n%lld\n%%%%EOF\n", xref_at);
    } else {
        /* The stream lists itself; a cross-reference stream is never enciphered. */
        int64_t xref_at = file_size + (int64_t)out->len;
        /* The stream takes the next number, and `size` grows to cover it. It starts after the
           other new objects, so the width of its offset holds theirs too: 3 bytes for 70000. */
        int xref_num = size++, offset_width = width_of(xref_at);
        fz_buffer* table;
        objects[n_objects].num = xref_num;
        objects[n_objects].gen = 0;
        objects[n_objects++].offset = xref_at;
        sort_objects(objects, n_objects);
        fz_drop_buffer(ctx, parts->data);
        /* The XMP data is already copied into `out`. The pointer is cleared because fz_new_buffer
           may throw, and the caller would then drop the old buffer a second time. */
        parts->data = NULL;
        table = parts->data = fz_new_buffer(ctx, 64);
        parts->index = pdf_new_array(ctx, doc, 2 * n_objects);
        for (i = 0; i < n_objects; i++) {
            pdf_array_push_int(ctx, parts->index, objects[i].num);
            /* Each object is a subsection of its own, consecutive or not: [7 1 125 1 126 1]. */
            pdf_array_push_int(ctx, parts->index, 1);
            /* Type 1 marks an object that stands uncompressed at the offset that follows. */
            fz_append_byte(ctx, table, 1);
            put_big_endian(ctx, table, objects[i].offset, offset_width);
            put_big_endian(ctx, table, objects[i].gen, 2);
        }
        /* The widths must match the bytes put in the rows above: with [1 3 2] a row takes 6 bytes,
           and three objects take 18. */
        parts->widths = pdf_new_array(ctx, doc, 3);
        pdf_array_push_int(ctx, parts->widths, 1);
        pdf_array_push_int(ctx, parts->widths, offset_width);
        pdf_array_push_int(ctx, parts->widths, 2);
        pdf_dict_put(ctx, parts->trailer, PDF_NAME(Type), PDF_NAME(XRef));
        put_trailer_entries(ctx, doc, parts->trailer, old_trailer, size, info_num);
        /* pdf_dict_put takes a reference of its own, so `parts` still has to drop the array. */
        pdf_dict_put(ctx, parts->trailer, PDF_NAME(Index), parts->index);
        pdf_dict_put(ctx, parts->trailer, PDF_NAME(W), parts->widths);
        pdf_dict_put_int(ctx, parts->trailer, PDF_NAME(Length), (int64_t)table->len);
        fz_append_printf(ctx, out, "%d 0 obj\n", xref_num);
        append_object(ctx, out, parts->trailer, NULL, 0, 0);
        fz_append_string(ctx, out, "\nstream\n");
        fz_append_buffer(ctx, out, table);
        append_offset_line(ctx, out, "\nendstream\nendobj\nstartxref\n%lld\n%%%%EOF\n", xref_at);
    }
}

shim_update_status shim_append_update(fz_context* ctx, pdf_document* doc,
                                      const shim_info_entry* entries, int count, const char* xmp,
                                      size_t xmp_len, int64_t file_size, int file_ends_with_eol,
                                      fz_buffer** appended) {
    shim_update_status status = SHIM_UPDATE_FAILED;
    update_parts parts = {NULL, NULL, NULL, NULL, NULL, NULL, NULL};
    cipher strings = CIPHER_NONE, stream = CIPHER_NONE;
    int identity_filter = 0;
    /* These are changed inside fz_try and read after it. Without fz_var a longjmp could bring back
       older values, and objects would leak. */
    fz_var(status);
    fz_var(parts);
    fz_var(xmp);
    *appended = NULL;
    fz_try(ctx) {
        status = check_update(ctx, doc, &xmp, &strings, &stream, &identity_filter);
        if (status == SHIM_UPDATE_WRITTEN) {
            write_update(ctx, doc, entries, count, xmp, xmp_len, file_size, file_ends_with_eol,
                         strings, stream, identity_filter, &parts);
            *appended = parts.out;
            /* The buffer now belongs to the caller; cleared here, it is not dropped by fz_always
               below. */
            parts.out = NULL;
        }
    }
    fz_always(ctx) {
        /* Dropping NULL does nothing, so this holds however far write_update came. */
        fz_drop_buffer(ctx, parts.out);
        fz_drop_buffer(ctx, parts.data);
        pdf_drop_obj(ctx, parts.info);
        pdf_drop_obj(ctx, parts.stream_dict);
        pdf_drop_obj(ctx, parts.trailer);
        pdf_drop_obj(ctx, parts.index);
        pdf_drop_obj(ctx, parts.widths);
    }
    /* check_update may already have set SHIM_UPDATE_WRITTEN when write_update throws, so the
       status is put back to failure. */
    fz_catch(ctx) status = SHIM_UPDATE_FAILED;
    return status;
}
