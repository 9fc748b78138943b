/*
 * Gives a TLS database whose certificate checks go to a file database that is only built the first
 * time a check or issuer lookup needs it. roots_on_demand() makes the GObject and hands it a heap
 * roots_file holding the path, and finalize deletes that roots_file again. The mutex in roots_file
 * makes the first load happen once even when checks arrive from several threads at the same
 * moment. A failed load is remembered with its message and never retried, and roots_failure()
 * reads that message back for the code that ran the transfer.
 */
#include "updater/roots_on_demand.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace fw::updater_detail {
namespace {

using detail::gerror_ptr;
using detail::gobject_ptr;

// State shared by every check on one database: `lock` guards `read`, `loaded` and `failure`, while
// `path` is set before the object is handed out and is only read after that.
struct roots_file {
    std::string path;
    std::mutex lock;
    bool read = false;
    gobject_ptr<GTlsDatabase> loaded;
    std::optional<std::string> failure;

    GTlsDatabase* database() {
        std::lock_guard guard(lock);
        // `read` is set before the attempt, so a failed load is tried once: later calls find
        // `read` true and return the null `loaded` without touching the file again.
        if (!read) {
            read = true;
            GError* raw = nullptr;
            loaded = gobject_ptr<GTlsDatabase>::adopt(g_tls_file_database_new(path.c_str(), &raw));
            const gerror_ptr error(raw);
            // `failure` is set exactly when `loaded` stays null, so a null result from database()
            // always has a message beside it.
            if (!loaded) failure = "could not read the trusted certificates " + path + ": " + detail::message_of(error);
        }
        // A borrowed pointer: `loaded` is never reset after the first call, so it stays valid as
        // long as this roots_file lives.
        return loaded.get();
    }
    std::optional<std::string> failure_so_far() {
        std::lock_guard guard(lock);
        return failure;
    }
};

}  // namespace
}  // namespace fw::updater_detail

extern "C" {

struct FwRootsOnDemand {
    GTlsDatabase parent_instance;
    fw::updater_detail::roots_file* roots;  // owned; freed in finalize
};

struct FwRootsOnDemandClass {
    GTlsDatabaseClass parent_class;
};

G_DEFINE_TYPE(FwRootsOnDemand, fw_roots_on_demand, G_TYPE_TLS_DATABASE)

static fw::updater_detail::roots_file& roots_of(gpointer self) {
    return *reinterpret_cast<FwRootsOnDemand*>(self)->roots;
}

static GTlsCertificateFlags fw_roots_on_demand_verify_chain(GTlsDatabase* self, GTlsCertificate* chain,
                                                            const gchar* purpose, GSocketConnectable* identity,
                                                            GTlsInteraction* interaction, GTlsDatabaseVerifyFlags flags,
                                                            GCancellable* cancellable, GError** error) {
    auto& roots = roots_of(self);
    // A null database here means the load failed, and database() left its message in `failure`,
    // which becomes the GError text.
    GTlsDatabase* loaded = roots.database();
    if (!loaded) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, roots.failure_so_far().value_or("").c_str());
        // The generic flag marks the chain as unverified, so a file that cannot be read never lets
        // a certificate through.
        return G_TLS_CERTIFICATE_GENERIC_ERROR;
    }
    return g_tls_database_verify_chain(loaded, chain, purpose, identity, interaction, flags, cancellable, error);
}

static GTlsCertificate* fw_roots_on_demand_lookup_issuer(GTlsDatabase* self, GTlsCertificate* certificate,
                                                         GTlsInteraction* interaction, GTlsDatabaseLookupFlags flags,
                                                         GCancellable* cancellable, GError** error) {
    // With no database, no issuer is found and `error` is left unset, so the lookup looks like
    // "not found" rather than a failure.
    GTlsDatabase* loaded = roots_of(self).database();
    return loaded ? g_tls_database_lookup_certificate_issuer(loaded, certificate, interaction, flags, cancellable, error)
                  : nullptr;
}

static void fw_roots_on_demand_finalize(GObject* self) {
    // The temporary unique_ptr takes the pointer and deletes the roots_file at the end of the
    // statement, and exchange leaves the field null; a null field deletes nothing.
    std::unique_ptr<fw::updater_detail::roots_file>(std::exchange(reinterpret_cast<FwRootsOnDemand*>(self)->roots, nullptr));
    G_OBJECT_CLASS(fw_roots_on_demand_parent_class)->finalize(self);
}

static void fw_roots_on_demand_class_init(FwRootsOnDemandClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = fw_roots_on_demand_finalize;
    auto* database = G_TLS_DATABASE_CLASS(klass);
    database->verify_chain = fw_roots_on_demand_verify_chain;
    database->lookup_certificate_issuer = fw_roots_on_demand_lookup_issuer;
}

// Stays null until roots_on_demand() fills it; no check runs on the object in between.
static void fw_roots_on_demand_init(FwRootsOnDemand* self) { self->roots = nullptr; }

}  // extern "C"

namespace fw::updater_detail {

detail::gobject_ptr<GTlsDatabase> roots_on_demand(std::string file) {
    // The object comes from g_object_new with a null `roots`, which is filled in before the
    // pointer leaves this function.
    auto* made = static_cast<FwRootsOnDemand*>(g_object_new(fw_roots_on_demand_get_type(), nullptr));
    auto roots = std::make_unique<roots_file>();
    roots->path = std::move(file);
    made->roots = roots.release();
    return detail::gobject_ptr<GTlsDatabase>::adopt(G_TLS_DATABASE(made));
}

std::optional<std::string> roots_failure(GTlsDatabase* database) {
    // The type check returns nothing for any other database, instead of reading its memory as an
    // FwRootsOnDemand.
    if (!database || !G_TYPE_CHECK_INSTANCE_TYPE(database, fw_roots_on_demand_get_type())) return std::nullopt;
    // Only a check that already ran has an answer; this does not read the file itself.
    return roots_of(database).failure_so_far();
}

}  // namespace fw::updater_detail
