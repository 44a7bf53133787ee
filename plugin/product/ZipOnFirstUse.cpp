// libzip for the bundle, loaded the first time an archive is touched. Opening the plug-in and
// playing its default content never reads a zip; linked directly, libzip and what it needs
// (libcrypto alone is 4.7 MB and 3,400 symbol bindings) would be mapped and bound on every load.
//
// These are the libzip functions the engine and the editor call, with libzip's own
// declarations: each forwards to the carried "libzip.so.4", which dlopen finds through the
// bundle's run path (as it found it when linked). Without the library an archive cannot be
// opened, and every call answers as libzip does for a failure.
#include <zip.h>

#include <dlfcn.h>

#include <vector>

namespace
{
/** The real functions, all null when the library cannot be loaded. The libraries stay open
    until the bundle itself is unloaded. */
struct ZipLibrary
{
    ZipLibrary();
    ZipLibrary(const ZipLibrary&) = delete;
    ZipLibrary& operator=(const ZipLibrary&) = delete;
    ~ZipLibrary()
    {
        for (auto it = handles.rbegin(); it != handles.rend(); ++it)
            dlclose(*it);
    }

    std::vector<void*> handles;
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) getNumEntries = nullptr;
    decltype(&::zip_get_name) getName = nullptr;
    decltype(&::zip_name_locate) nameLocate = nullptr;
    decltype(&::zip_stat_init) statInit = nullptr;
    decltype(&::zip_stat_index) statIndex = nullptr;
    decltype(&::zip_fopen_index) fopenIndex = nullptr;
    decltype(&::zip_fread) fread = nullptr;
    decltype(&::zip_fclose) fclose = nullptr;
    decltype(&::zip_source_buffer) sourceBuffer = nullptr;
    decltype(&::zip_source_free) sourceFree = nullptr;
    decltype(&::zip_file_add) fileAdd = nullptr;
    decltype(&::zip_dir_add) dirAdd = nullptr;
    decltype(&::zip_file_get_external_attributes) getExternalAttributes = nullptr;
    decltype(&::zip_source_filep_create) sourceFilepCreate = nullptr;
    decltype(&::zip_open_from_source) openFromSource = nullptr;
    decltype(&::zip_error_init) errorInit = nullptr;
    decltype(&::zip_error_fini) errorFini = nullptr;
    decltype(&::zip_error_strerror) errorStrerror = nullptr;
    decltype(&::zip_get_error) getError = nullptr;
    decltype(&::zip_file_get_error) fileGetError = nullptr;
    decltype(&::zip_error_clear) errorClear = nullptr;
    decltype(&::zip_compression_method_supported) compressionMethodSupported = nullptr;
};

template <typename Function>
void bind(void* handle, const char* name, Function& out)
{
    out = reinterpret_cast<Function>(dlsym(handle, name));
}

ZipLibrary::ZipLibrary()
{
    // Opened from here, libzip's own dependencies are not looked up through the bundle's run
    // path: the ones the bundle carries are opened first (by the names libzip asks for), so
    // libzip binds to those rather than to a system's.
    for (const char* dependency : {"libz.so.1", "libbz2.so.1.0", "libcrypto.so.3"})
        if (void* handle = dlopen(dependency, RTLD_NOW | RTLD_LOCAL))
            handles.push_back(handle);
    void* handle = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    handles.push_back(handle);
    bind(handle, "zip_open", open);
    bind(handle, "zip_close", close);
    bind(handle, "zip_discard", discard);
    bind(handle, "zip_get_num_entries", getNumEntries);
    bind(handle, "zip_get_name", getName);
    bind(handle, "zip_name_locate", nameLocate);
    bind(handle, "zip_stat_init", statInit);
    bind(handle, "zip_stat_index", statIndex);
    bind(handle, "zip_fopen_index", fopenIndex);
    bind(handle, "zip_fread", fread);
    bind(handle, "zip_fclose", fclose);
    bind(handle, "zip_source_buffer", sourceBuffer);
    bind(handle, "zip_source_free", sourceFree);
    bind(handle, "zip_file_add", fileAdd);
    bind(handle, "zip_dir_add", dirAdd);
    bind(handle, "zip_file_get_external_attributes", getExternalAttributes);
    bind(handle, "zip_source_filep_create", sourceFilepCreate);
    bind(handle, "zip_open_from_source", openFromSource);
    bind(handle, "zip_error_init", errorInit);
    bind(handle, "zip_error_fini", errorFini);
    bind(handle, "zip_error_strerror", errorStrerror);
    bind(handle, "zip_get_error", getError);
    bind(handle, "zip_file_get_error", fileGetError);
    bind(handle, "zip_error_clear", errorClear);
    bind(handle, "zip_compression_method_supported", compressionMethodSupported);
    // A library that lacks one of them counts as missing: no archive is ever opened.
    if (close == nullptr || discard == nullptr || getNumEntries == nullptr || getName == nullptr
        || nameLocate == nullptr || statInit == nullptr || statIndex == nullptr || fopenIndex == nullptr
        || fread == nullptr || fclose == nullptr || sourceBuffer == nullptr || sourceFree == nullptr
        || fileAdd == nullptr || dirAdd == nullptr || getExternalAttributes == nullptr || openFromSource == nullptr
        || errorInit == nullptr || errorFini == nullptr || errorStrerror == nullptr || getError == nullptr
        || fileGetError == nullptr || errorClear == nullptr || compressionMethodSupported == nullptr)
    {
        open = nullptr;
        sourceFilepCreate = nullptr;
    }
}

/** Loaded once, on the first call from any thread. */
const ZipLibrary& library()
{
    static const ZipLibrary loaded;
    return loaded;
}
} // namespace

// Only zip_open, zip_source_filep_create, zip_stat_init and the error record's own functions
// are reached without an archive or a source that libzip made; the others are called with one,
// so the library is there when they run.
extern "C" {
zip_source_t* zip_source_filep_create(FILE* file, zip_uint64_t start, zip_int64_t length, zip_error_t* error)
{
    if (const auto create = library().sourceFilepCreate)
        return create(file, start, length, error);
    if (error != nullptr)
    {
        *error = zip_error_t{};
        error->zip_err = ZIP_ER_OPEN;
    }
    return nullptr;
}

void zip_error_init(zip_error_t* error)
{
    if (const auto init = library().errorInit)
        init(error);
    else if (error != nullptr)
        *error = zip_error_t{};
}

void zip_error_fini(zip_error_t* error)
{
    if (const auto fini = library().errorFini)
        fini(error);
}

const char* zip_error_strerror(zip_error_t* error)
{
    if (const auto text = library().errorStrerror)
        return text(error);
    return "the zip library cannot be loaded";
}

zip_t* zip_open(const char* path, int flags, int* error)
{
    if (const auto open = library().open)
        return open(path, flags, error);
    if (error != nullptr)
        *error = ZIP_ER_OPEN;
    return nullptr;
}

void zip_stat_init(zip_stat_t* stat)
{
    if (const auto init = library().statInit)
        init(stat);
    else if (stat != nullptr)
        *stat = zip_stat_t{};
}

int zip_close(zip_t* archive) { return library().close(archive); }
void zip_discard(zip_t* archive) { library().discard(archive); }
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) { return library().getNumEntries(archive, flags); }
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return library().getName(archive, index, flags);
}
zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags)
{
    return library().nameLocate(archive, name, flags);
}
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat)
{
    return library().statIndex(archive, index, flags, stat);
}
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags)
{
    return library().fopenIndex(archive, index, flags);
}
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) { return library().fread(file, buffer, size); }
int zip_fclose(zip_file_t* file) { return library().fclose(file); }
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int freeWhenDone)
{
    return library().sourceBuffer(archive, data, size, freeWhenDone);
}
void zip_source_free(zip_source_t* source) { library().sourceFree(source); }
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    return library().fileAdd(archive, name, source, flags);
}
zip_int64_t zip_dir_add(zip_t* archive, const char* name, zip_flags_t flags)
{
    return library().dirAdd(archive, name, flags);
}
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t* system,
                                     zip_uint32_t* attributes)
{
    return library().getExternalAttributes(archive, index, flags, system, attributes);
}
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error)
{
    return library().openFromSource(source, flags, error);
}
zip_error_t* zip_get_error(zip_t* archive) { return library().getError(archive); }
zip_error_t* zip_file_get_error(zip_file_t* file) { return library().fileGetError(file); }
void zip_error_clear(zip_t* archive) { library().errorClear(archive); }
int zip_compression_method_supported(zip_int32_t method, int compress)
{
    return library().compressionMethodSupported(method, compress);
}
}
