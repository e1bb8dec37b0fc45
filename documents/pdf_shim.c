/* MuPDF calls of the metadata service. Plain C: nothing here has a destructor that a longjmp
   could skip, no function returns from inside fz_try, and every local that fz_try changes is
   declared with fz_var. */

#include "pdf_shim.h"

#include <stdio.h>
#include <string.h>

#include "converter/extract/mupdf_limits.h"

static void ignore_message(void* user, const char* message) {
    (void)user;
    (void)message;
}

fz_context* shim_new_context(void) {
    fz_context* ctx = tamsel_new_limited_context(TAMSEL_MUPDF_MEMORY_LIMIT, 0);
    if (ctx) {
        fz_set_error_callback(ctx, ignore_message, NULL);
        fz_set_warning_callback(ctx, ignore_message, NULL);
    }
    return ctx;
}

void shim_drop_context(fz_context* ctx) {
    fz_drop_context(ctx);
}
void shim_drop_pdf(fz_context* ctx, pdf_document* doc) {
    pdf_drop_document(ctx, doc);
}
void shim_free(fz_context* ctx, void* memory) {
    fz_free(ctx, memory);
}
void shim_drop_buffer(fz_context* ctx, fz_buffer* buffer) {
    fz_drop_buffer(ctx, buffer);
}

/* *data points into the buffer's own storage: it is good only until the buffer changes or is
   dropped, and must not be freed. */
size_t shim_buffer_data(fz_context* ctx, fz_buffer* buffer, const unsigned char** data) {
    unsigned char* storage = NULL;
    size_t len = fz_buffer_storage(ctx, buffer, &storage);
    *data = storage;
    return len;
}

int shim_open_pdf(fz_context* ctx, const unsigned char* data, size_t len, pdf_document** doc) {
    fz_stream* stream = NULL;
    int failed = 0;
    fz_var(stream);
    *doc = NULL;
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, len);
        *doc = pdf_open_document_with_stream(ctx, stream);
    }
    /* The document keeps its own reference to the stream, so this one is dropped after success as
       well as failure. */
    fz_always(ctx) fz_drop_stream(ctx, stream);
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_needs_password(fz_context* ctx, pdf_document* doc, int* locked) {
    int failed = 0;
    /* The star belongs to the assignment: the body of the try is the single statement that sets
       *locked. shim_count_pages and shim_can_write_incremental are written the same way. */
    fz_try(ctx)* locked = pdf_needs_password(ctx, doc);
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_lookup_metadata(fz_context* ctx, pdf_document* doc, const char* key, char** value) {
    char* text = NULL;
    int failed = 0;
    fz_var(text);
    *value = NULL;
    fz_try(ctx) {
        /* The first call measures (terminating zero included), the second copies. */
        int size = fz_lookup_metadata(ctx, &doc->super, key, NULL, 0);
        /* A missing key gives no positive size and leaves text at NULL, with a return of 0. For
           the value abc, size is 4. */
        if (size > 0) {
            text = fz_malloc(ctx, (size_t)size);
            fz_lookup_metadata(ctx, &doc->super, key, text, size);
        }
    }
    fz_catch(ctx) {
        fz_free(ctx, text);
        text = NULL;
        failed = 1;
    }
    *value = text;
    return failed;
}

int shim_count_pages(fz_context* ctx, pdf_document* doc, int* count) {
    int failed = 0;
    fz_try(ctx)* count = pdf_count_pages(ctx, doc);
    fz_catch(ctx) failed = 1;
    return failed;
}

/* Depth-first over the field tree; the field type is inherited from the parent. */
static int has_signed_field(fz_context* ctx, pdf_obj* field, pdf_obj* inherited_type,
                            pdf_cycle_list* up, int depth) {
    pdf_cycle_list here;
    pdf_obj *type, *kids;
    int i, n;
    /* Each call links its own here to the chain of its parents, so a Kids entry that points back
       at an ancestor ends that branch. The top field has depth 0, so depth 64 is still looked at
       and 65 is not. */
    if (depth > 64 || pdf_cycle(ctx, &here, up, field)) return 0;
    type = pdf_dict_get(ctx, field, PDF_NAME(FT));
    if (!type) type = inherited_type;
    /* A signature field without a dictionary under V is still unsigned and does not count by
       itself. */
    if (pdf_name_eq(ctx, type, PDF_NAME(Sig)) &&
        pdf_is_dict(ctx, pdf_dict_get(ctx, field, PDF_NAME(V))))
        return 1;
    kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    n = pdf_array_len(ctx, kids);
    for (i = 0; i < n; i++)
        if (has_signed_field(ctx, pdf_array_get(ctx, kids, i), type, &here, depth + 1)) return 1;
    return 0;
}

void shim_load_all_objects(fz_context* ctx, pdf_document* doc) {
    int i;
    fz_var(i);
    /* Object 0 is the head of the free list and holds nothing. The length is read anew on each
       turn, as a repair can change it, and each object has its own try so that a bad one does not
       stop the rest. */
    for (i = 1; i < pdf_xref_len(ctx, doc); i++) {
        fz_try(ctx) pdf_drop_obj(ctx, pdf_load_object(ctx, doc, i));
        fz_catch(ctx) {} /* an object beyond repair stays out, as it does when writing */
    }
}

/* Returns the answer itself, not a failure code as the int functions around it do. */
int shim_was_repaired(fz_context* ctx, pdf_document* doc) {
    return pdf_was_repaired(ctx, doc);
}

int shim_is_signed(fz_context* ctx, pdf_document* doc, int* is_signed) {
    int failed = 0;
    fz_try(ctx) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* fields = pdf_dict_getp(ctx, root, "AcroForm/Fields");
        int i, n = pdf_array_len(ctx, fields);
        *is_signed = pdf_is_dict(ctx, pdf_dict_get(ctx, root, PDF_NAME(Perms))) ||
                     pdf_dict_get_int(ctx, pdf_dict_get(ctx, root, PDF_NAME(AcroForm)),
                                      PDF_NAME(SigFlags)) != 0;
        for (i = 0; i < n && !*is_signed; i++)
            *is_signed = has_signed_field(ctx, pdf_array_get(ctx, fields, i), NULL, NULL, 0);
    }
    fz_catch(ctx) failed = 1;
    return failed;
}

static int is_skipped(fz_context* ctx, pdf_obj* key, const char* const* skipped, int n) {
    int i;
    for (i = 0; i < n; i++)
        if (strcmp(pdf_to_name(ctx, key), skipped[i]) == 0) return 1;
    return 0;
}

int shim_list_info(fz_context* ctx, pdf_document* doc, const char* const* skipped, int n_skipped,
                   shim_entry_sink sink, void* opaque) {
    int failed = 0;
    fz_try(ctx) {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        int i, n = pdf_dict_len(ctx, info), stop = 0;
        for (i = 0; i < n && !stop; i++) {
            pdf_obj* key = pdf_dict_get_key(ctx, info, i);
            pdf_obj* value = pdf_dict_get_val(ctx, info, i);
            char number[64];
            const char* text = NULL;
            /* This continue belongs to the inner for, so it does not leave the fz_try. */
            if (is_skipped(ctx, key, skipped, n_skipped)) continue;
            if (pdf_is_string(ctx, value)) {
                text = pdf_to_text_string(ctx, value);
            } else if (pdf_is_name(ctx, value)) {
                text = pdf_to_name(ctx, value);
            } else if (pdf_is_bool(ctx, value)) {
                text = pdf_to_bool(ctx, value) ? "true" : "false";
            } else if (pdf_is_int(ctx, value)) {
                snprintf(number, sizeof number, "%lld", (long long)pdf_to_int64(ctx, value));
                text = number;
            } else if (pdf_is_real(ctx, value)) {
                /* %g keeps six significant digits: 3.14159265 is handed on as 3.14159. */
                snprintf(number, sizeof number, "%g", pdf_to_real(ctx, value));
                text = number;
            }
            /* Arrays, dictionaries and other values left text at NULL and are passed over. The
               text may lie in number, so a sink that keeps it has to copy it. A stop asked for by
               the sink is no failure: the function returns 0. */
            if (text) stop = sink(opaque, pdf_to_name(ctx, key), text);
        }
    }
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_set_info(fz_context* ctx, pdf_document* doc, const char* key, const char* bytes,
                  size_t len) {
    int failed = 0;
    fz_try(ctx) {
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
        /* Without an Info dictionary MuPDF's own setter fails with "not a dict". */
        if (!pdf_is_dict(ctx, info)) {
            /* The new dictionary is an indirect object. The put_drop below hands its reference to
               the trailer, which keeps info valid for the lines after it. */
            info = pdf_add_new_dict(ctx, doc, 8);
            /* Adding an object can start a new xref section with a copy of the trailer: the
               one fetched above would no longer be written. */
            pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
        }
        if (len == 0)
            pdf_dict_dels(ctx, info, key);
        else
            pdf_dict_puts_drop(ctx, info, key, pdf_new_string(ctx, bytes, len));
    }
    fz_catch(ctx) failed = 1;
    return failed;
}

/* The object returned is borrowed from the document and must not be dropped. */
static pdf_obj* xmp_stream(fz_context* ctx, pdf_document* doc) {
    pdf_obj* metadata = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Metadata");
    return pdf_is_stream(ctx, metadata) ? metadata : NULL;
}

/* MuPDF 1.21 deciphers every stream, the XMP too of a file whose /EncryptMetadata is false,
   which lies in the file in the clear: unfiltered, it is read as it lies. NULL for the others. */
static fz_buffer* load_clear_xmp(fz_context* ctx, pdf_document* doc, pdf_obj* metadata) {
    pdf_xref_entry* entry;
    fz_buffer* buffer;
    int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, metadata, PDF_NAME(Length)));
    /* Only an unfiltered packet of an encrypted file that leaves its metadata in the clear passes.
       The bound by file_size stops a false Length from asking for a huge buffer. */
    if (!doc->crypt || pdf_crypt_encrypt_metadata(ctx, doc->crypt) ||
        pdf_dict_get(ctx, metadata, PDF_NAME(Filter)) || length < 0 || length > doc->file_size)
        return NULL;
    entry = pdf_get_xref_entry(ctx, doc, pdf_to_num(ctx, metadata));
    /* stm_buf is set once the stream has been replaced in memory, as shim_store_xmp does; the
       bytes in the file are then out of date. Without a positive offset there is no stream in the
       file to read. */
    if (!entry || entry->stm_buf || entry->stm_ofs <= 0) return NULL;
    fz_seek(ctx, doc->file, entry->stm_ofs, SEEK_SET);
    buffer = fz_new_buffer(ctx, (size_t)length + 1);
    /* fz_read can stop short at the end of the file, so len takes the count that was really read.
       On an error the buffer is dropped here, as the caller has no pointer to it yet. */
    fz_try(ctx) buffer->len = fz_read(ctx, doc->file, buffer->data, (size_t)length);
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buffer);
        fz_rethrow(ctx);
    }
    return buffer;
}

int shim_load_xmp(fz_context* ctx, pdf_document* doc, fz_buffer** xmp) {
    int failed = 0;
    *xmp = NULL;
    fz_try(ctx) {
        pdf_obj* metadata = xmp_stream(ctx, doc);
        if (metadata) *xmp = load_clear_xmp(ctx, doc, metadata);
        /* Reached for packets that load_clear_xmp declined; this path deciphers and applies the
           filters. */
        if (metadata && !*xmp) *xmp = pdf_load_stream(ctx, metadata);
    }
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_store_xmp(fz_context* ctx, pdf_document* doc, const char* data, size_t len) {
    fz_buffer* buffer = NULL;
    int failed = 0;
    fz_var(buffer);
    fz_try(ctx) {
        pdf_obj* metadata = xmp_stream(ctx, doc);
        /* A document without a metadata stream stays as it is, and the call still returns 0. */
        if (metadata) {
            buffer = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)data, len);
            pdf_update_stream(ctx, doc, metadata, buffer, 0);
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) failed = 1;
    return failed;
}

/* What the output callbacks share during one shim_write_full; it lives on that function's stack,
   and out is dropped before it goes. */
struct sink_state {
    shim_sink sink;
    void* opaque;
    int64_t written;
};

static void sink_write(fz_context* ctx, void* state, const void* data, size_t len) {
    struct sink_state* s = state;
    if (s->sink(s->opaque, data, len)) fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
    s->written += (int64_t)len;
}

/* The PDF writer asks for its position to fill the xref table, and an output made by fz_new_output
   has no tell of its own. MuPDF adds the bytes still in its buffer, so written counts only those
   the sink took. */
static int64_t sink_tell(fz_context* ctx, void* state) {
    (void)ctx;
    return ((struct sink_state*)state)->written;
}

int shim_write_full(fz_context* ctx, pdf_document* doc, shim_sink sink, void* opaque) {
    struct sink_state state = {sink, opaque, 0};
    fz_output* out = NULL;
    int failed = 0;
    fz_var(out);
    fz_try(ctx) {
        pdf_write_options options = pdf_default_write_options;
        options.do_garbage = 1;
        out = fz_new_output(ctx, 1 << 16, &state, sink_write, NULL, NULL);
        out->tell = sink_tell;
        pdf_write_document(ctx, doc, out, &options);
        /* Dropping does not flush: without this call up to 65536 buffered bytes, the end of the
           file among them, would not reach the sink. */
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_can_write_incremental(fz_context* ctx, pdf_document* doc, int* possible) {
    int failed = 0;
    fz_try(ctx)* possible = pdf_can_be_saved_incrementally(ctx, doc);
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_write_incremental(fz_context* ctx, pdf_document* doc, const char* path) {
    int failed = 0;
    fz_try(ctx) {
        pdf_write_options options = pdf_default_write_options;
        /* MuPDF refuses this mode for a repaired file, so shim_can_write_incremental is to be
           asked first. */
        options.do_incremental = 1;
        pdf_save_document(ctx, doc, path, &options);
    }
    fz_catch(ctx) failed = 1;
    return failed;
}
