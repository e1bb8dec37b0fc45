/*
 * Opens a PDF held in memory with the given password and returns bytes that can be read without
 * one. The shim reports a state, and readable_pdf() turns it into the original bytes, a decrypted
 * copy or a ConversionError whose kind tells a missing password from a wrong one.
 */
#include "unlock.h"

#include <memory>
#include <stdexcept>

#include "conversion.h"
#include "page_shim.h"
#include "pdf_shim.h"

namespace tamsel::documents {
namespace {

struct ContextDrop {
    void operator()(fz_context* ctx) const { shim_drop_context(ctx); }
};

}  // namespace

std::string readable_pdf(const std::string& pdf, const std::string& filename,
                         const std::string& password) {
    std::unique_ptr<fz_context, ContextDrop> ctx(shim_new_context());
    if (!ctx) throw std::runtime_error("Mémoire insuffisante pour lire le PDF");
    int state = SHIM_NOT_LOCKED;
    fz_buffer* plain = nullptr;
    // A non-zero result means the shim failed, whatever state says, so the input goes back
    // untouched.
    if (shim_unlock_pdf(ctx.get(), reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                        password.c_str(), &state, &plain) != 0)
        return pdf;
    switch (state) {
        case SHIM_NEEDS_PASSWORD:
            throw ConversionError(ConversionFailure::NeedsPassword,
                                  "« " + filename +
                                      " » est protégé par un mot de passe : saisissez-le pour le "
                                      "convertir");
        case SHIM_WRONG_PASSWORD:
            throw ConversionError(ConversionFailure::WrongPassword,
                                  "Le mot de passe de « " + filename + " » est incorrect");
        case SHIM_UNLOCKED: {
            const unsigned char* bytes = nullptr;
            const size_t size = shim_buffer_data(ctx.get(), plain, &bytes);
            // The string takes its own copy because bytes points into plain, which is dropped on
            // the next line and has no smart pointer to do it.
            std::string unlocked(reinterpret_cast<const char*>(bytes), size);
            shim_drop_buffer(ctx.get(), plain);
            return unlocked;
        }
        // Covers SHIM_NOT_LOCKED, the value state starts with.
        default:
            return pdf;
    }
}

}  // namespace tamsel::documents
