/*
 * Asks the desktop's file chooser portal for one file and collects the answer without waiting for
 * the user. Start finds the session bus, opens a connection of its own, listens for the answer and
 * sends the OpenFile call. Poll then drains the queued messages: the method reply tells which
 * request object is in use, and the Response signal on that object carries the result, which
 * ReadResponse turns into a path. Impl owns the connection and the request's state, so dropping it
 * ends both.
 */
#include "host/platform/x11/Portal.h"

#include "host/platform/x11/FileUris.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace x11
{

namespace
{

// The libdbus-1 functions the request uses, looked up in the library loaded at run time
// (the header gives only their types).
struct DBusApi
{
// One list drives both the pointer members and their lookup, so a function added here is declared
// and resolved together. A name the library lacks makes the whole library count as absent.
#define ZORVELT_DBUS_FUNCTIONS(X)                                                                            \
    X(dbus_error_init)                                                                                       \
    X(dbus_error_free)                                                                                       \
    X(dbus_connection_open_private)                                                                          \
    X(dbus_connection_set_exit_on_disconnect)                                                                \
    X(dbus_connection_close)                                                                                 \
    X(dbus_connection_unref)                                                                                 \
    X(dbus_connection_send)                                                                                  \
    X(dbus_connection_flush)                                                                                 \
    X(dbus_connection_read_write)                                                                            \
    X(dbus_connection_pop_message)                                                                           \
    X(dbus_bus_register)                                                                                     \
    X(dbus_bus_get_unique_name)                                                                              \
    X(dbus_bus_add_match)                                                                                    \
    X(dbus_message_new_method_call)                                                                          \
    X(dbus_message_unref)                                                                                    \
    X(dbus_message_get_type)                                                                                 \
    X(dbus_message_get_reply_serial)                                                                         \
    X(dbus_message_is_signal)                                                                                \
    X(dbus_message_get_path)                                                                                 \
    X(dbus_message_iter_init)                                                                                \
    X(dbus_message_iter_init_append)                                                                         \
    X(dbus_message_iter_append_basic)                                                                        \
    X(dbus_message_iter_append_fixed_array)                                                                  \
    X(dbus_message_iter_open_container)                                                                      \
    X(dbus_message_iter_close_container)                                                                     \
    X(dbus_message_iter_get_arg_type)                                                                        \
    X(dbus_message_iter_get_basic)                                                                           \
    X(dbus_message_iter_recurse)                                                                             \
    X(dbus_message_iter_next)
// decltype does not evaluate its operand, so the header's function type is used without making the
// binary link to libdbus-1.
#define ZORVELT_DBUS_MEMBER(name) decltype(&::name) name = nullptr;
    ZORVELT_DBUS_FUNCTIONS(ZORVELT_DBUS_MEMBER)
#undef ZORVELT_DBUS_MEMBER
    bool loaded = false;
};

// Loaded once for the process and kept (unloading a library that may have set up its own
// state is not safe).
const DBusApi* LoadDBus()
{
    static const DBusApi api = []
    {
        DBusApi loaded;
        // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps
        // the library's symbols out of the lookup of libraries loaded afterwards.
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return loaded;
        bool complete = true;
// `complete` stays false after the first missing symbol, so callers need not test single pointers.
#define ZORVELT_DBUS_LOOKUP(name)                                                                            \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                \
    complete = complete && loaded.name != nullptr;
        ZORVELT_DBUS_FUNCTIONS(ZORVELT_DBUS_LOOKUP)
#undef ZORVELT_DBUS_LOOKUP
        loaded.loaded = complete;
        return loaded;
    }();
    return api.loaded ? &api : nullptr;
}

// The session bus's address: the environment's, else the per-user socket of the systemd
// user bus. Empty when there is none (no bus is started for us).
std::string SessionBusAddress()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::string();
    const std::string socketPath = std::string(runtime) + "/bus";
    struct stat info
    {
    };
    // Something must exist at the path and be a socket. With XDG_RUNTIME_DIR=/run/user/1000 the
    // result is "unix:path=/run/user/1000/bus".
    if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::string();
    return "unix:path=" + socketPath;
}

} // namespace

// State of one request. `answered` means that no dialog is left to close, be it through an answer,
// an error or a lost bus; the destructor relies on it.
struct Portal::Impl
{
    const DBusApi* api = nullptr;
    DBusConnection* connection = nullptr;
    dbus_uint32_t serial = 0;
    std::string expectedHandle; // the request object the portal will use
    std::string handle;         // the one it said it uses
    bool answered = false;

    ~Impl()
    {
        // Start drops an Impl without a connection when the bus could not be reached.
        if (!connection) return;
        // The dialog goes away with the editor. Before the portal's reply has been read,
        // its request object is the one the portal is bound to use (made from our token).
        const std::string& request = handle.empty() ? expectedHandle : handle;
        if (!answered && !request.empty())
        {
            if (DBusMessage* close =
                    api->dbus_message_new_method_call("org.freedesktop.portal.Desktop", request.c_str(),
                                                      "org.freedesktop.portal.Request", "Close"))
            {
                // No reply is wanted, hence no serial. The flush below is needed because the
                // connection is closed next, and a message still queued would be lost.
                api->dbus_connection_send(connection, close, nullptr);
                api->dbus_message_unref(close);
                api->dbus_connection_flush(connection);
            }
        }
        // libdbus requires a private connection to be closed before its last reference is dropped.
        api->dbus_connection_close(connection);
        api->dbus_connection_unref(connection);
    }

    void AddMatch(const std::string& path)
    {
        // The path in the rule keeps the bus from passing on the Response signals it broadcasts
        // for other requests.
        const std::string rule =
            "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + path + "'";
        api->dbus_bus_add_match(connection, rule.c_str(), nullptr); // no reply awaited
    }

    // Appends one {sv} pair. `value` points to the value itself, so for a string it is the address
    // of a char pointer, as dbus_message_iter_append_basic expects. The signature is a single type
    // code, which limits this to basic types; Start builds the byte array of current_folder by
    // hand. Containers are closed in the reverse order of opening.
    void AppendEntry(DBusMessageIter* dict, const char* key, int type, const void* value)
    {
        DBusMessageIter entry, variant;
        const char signature[2] = {static_cast<char>(type), '\0'};
        api->dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        api->dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        api->dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
        api->dbus_message_iter_append_basic(&variant, type, value);
        api->dbus_message_iter_close_container(&entry, &variant);
        api->dbus_message_iter_close_container(dict, &entry);
    }

    // The Response signal: (u response, a{sv} results); the first of results' "uris".
    Result ReadResponse(DBusMessage* message, std::string* path)
    {
        // Set before parsing: however malformed the signal is, the request is over and needs no
        // Close.
        answered = true;
        DBusMessageIter args;
        if (!api->dbus_message_iter_init(message, &args) ||
            api->dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
            return Result::Cancelled;
        dbus_uint32_t response = 2;
        api->dbus_message_iter_get_basic(&args, &response);
        // Any response other than 0 ends as Cancelled, as does a message without the results
        // array.
        if (response != 0 || !api->dbus_message_iter_next(&args) ||
            api->dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY)
            return Result::Cancelled;
        DBusMessageIter dict;
        api->dbus_message_iter_recurse(&args, &dict);
        for (; api->dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
             api->dbus_message_iter_next(&dict))
        {
            DBusMessageIter entry;
            api->dbus_message_iter_recurse(&dict, &entry);
            if (api->dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
            const char* key = nullptr;
            api->dbus_message_iter_get_basic(&entry, &key);
            // The order of the tests matters: the null check guards the comparison, and the
            // iterator moves from the key to its value only for "uris".
            if (!key || std::string_view(key) != "uris" || !api->dbus_message_iter_next(&entry) ||
                api->dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
                continue;
            DBusMessageIter variant, uris;
            api->dbus_message_iter_recurse(&entry, &variant);
            if (api->dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
            api->dbus_message_iter_recurse(&variant, &uris);
            // An empty array has no string as its first element, so the search goes on and ends as
            // Cancelled.
            if (api->dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
            const char* uri = nullptr;
            api->dbus_message_iter_get_basic(&uris, &uri);
            // The first URI is enough, since the request sets "multiple" to false. A choice that
            // has no local path, such as a file on another host, is reported as Cancelled and not
            // as Failed.
            std::optional<std::string> local = uri ? PathFromFileUri(uri) : std::nullopt;
            if (!local) return Result::Cancelled;
            *path = *local;
            return Result::Chosen;
        }
        return Result::Cancelled;
    }
};

Portal::Portal(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
Portal::~Portal() = default;

std::unique_ptr<Portal> Portal::Start(unsigned long parentWindow, const std::string& folder)
{
    const std::string address = SessionBusAddress();
    // Checked before LoadDBus, so that the library is not loaded when there is no bus to talk to.
    if (address.empty()) return nullptr;
    const DBusApi* api = LoadDBus();
    if (!api) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->api = api;
    DBusError error;
    api->dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in the host's process, so
    // closing it cannot disturb them. From here on, an early return closes it through Impl's
    // destructor.
    impl->connection = api->dbus_connection_open_private(address.c_str(), &error);
    api->dbus_error_free(&error);
    if (!impl->connection) return nullptr;
    // With this option on, libdbus ends the process when the bus disconnects, and here that would
    // be the host.
    api->dbus_connection_set_exit_on_disconnect(impl->connection, FALSE);
    api->dbus_error_init(&error);
    // Registering waits for the bus to assign the unique name, from which the request path below
    // is built.
    const bool registered = api->dbus_bus_register(impl->connection, &error);
    api->dbus_error_free(&error);
    const char* unique = registered ? api->dbus_bus_get_unique_name(impl->connection) : nullptr;
    if (!unique) return nullptr;

    // The request object is named after our bus name and a token of ours; listening to it
    // before asking leaves no gap in which the answer could come unheard.
    static unsigned counter = 0;
    // The process id and the counter keep tokens of several requests apart, for example
    // "zorvelt1234_1" and "zorvelt1234_2". Object path elements allow only letters, digits and
    // underscores.
    const std::string token = "zorvelt" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    // The portal's rule for the sender part: drop the colon and turn dots into underscores, so
    // ":1.42" becomes "1_42".
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.') c = '_';
    impl->expectedHandle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    impl->AddMatch(impl->expectedHandle);

    DBusMessage* call =
        api->dbus_message_new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.FileChooser", "OpenFile");
    if (!call) return nullptr;
    char parent[32];
    // The portal takes an X11 parent as "x11:" and the window id in hexadecimal: 0x3a00007 becomes
    // "x11:3a00007".
    snprintf(parent, sizeof parent, "x11:%lx", parentWindow);
    const char* parentText = parent;
    const char* title = "Open";
    const char* tokenText = token.c_str();
    // libdbus reads a dbus_bool_t, which is 32 bits wide, through the pointer; a C++ bool would be
    // too small.
    const dbus_bool_t yes = TRUE, no = FALSE;
    DBusMessageIter args, options;
    api->dbus_message_iter_init_append(call, &args);
    api->dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parentText);
    api->dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    api->dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options);
    // This must be the token used in expectedHandle, or the match rule would listen to the wrong
    // object.
    impl->AppendEntry(&options, "handle_token", DBUS_TYPE_STRING, &tokenText);
    impl->AppendEntry(&options, "modal", DBUS_TYPE_BOOLEAN, &yes);
    impl->AppendEntry(&options, "multiple", DBUS_TYPE_BOOLEAN, &no);
    impl->AppendEntry(&options, "directory", DBUS_TYPE_BOOLEAN, &no);
    {
        // current_folder: the folder's bytes with their terminator.
        DBusMessageIter entry, variant, bytes;
        const char* key = "current_folder";
        api->dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        api->dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        api->dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
        api->dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
        const char* data = folder.c_str();
        api->dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                  static_cast<int>(folder.size() + 1));
        api->dbus_message_iter_close_container(&variant, &bytes);
        api->dbus_message_iter_close_container(&entry, &variant);
        api->dbus_message_iter_close_container(&options, &entry);
    }
    api->dbus_message_iter_close_container(&args, &options);
    // The serial lets Poll recognise the reply to this call.
    const bool sent = api->dbus_connection_send(impl->connection, call, &impl->serial);
    api->dbus_message_unref(call);
    if (!sent) return nullptr;
    api->dbus_connection_flush(impl->connection);
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<Portal>(new Portal(std::move(impl)));
}

Portal::Result Portal::Poll(std::string* path)
{
    Impl& impl = *mImpl;
    const DBusApi* api = impl.api;
    // A timeout of 0 handles only what is ready on the socket, so the host's idle call does not
    // wait.
    if (!api->dbus_connection_read_write(impl.connection, 0))
    {
        // The bus went away: no answer is coming.
        impl.answered = true;
        return Result::Failed;
    }
    // Each popped message belongs to this loop, which must release it. After a final result the
    // rest of the queue stays unread.
    while (DBusMessage* message = api->dbus_connection_pop_message(impl.connection))
    {
        Result result = Result::Pending;
        const int type = api->dbus_message_get_type(message);
        if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
            api->dbus_message_get_reply_serial(message) == impl.serial)
        {
            if (type == DBUS_MESSAGE_TYPE_ERROR)
            {
                // No portal on this bus, or it refused the request.
                impl.answered = true;
                result = Result::Failed;
            }
            else
            {
                DBusMessageIter args;
                const char* handle = nullptr;
                if (api->dbus_message_iter_init(message, &args) &&
                    api->dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_OBJECT_PATH)
                    api->dbus_message_iter_get_basic(&args, &handle);
                // The text is copied, as `handle` points into the message released below. A reply
                // without an object path falls back to the expected one.
                impl.handle = handle ? handle : impl.expectedHandle;
                // Portals older than the token rule name the request their own way.
                if (impl.handle != impl.expectedHandle) impl.AddMatch(impl.handle);
            }
        }
        else if (api->dbus_message_is_signal(message, "org.freedesktop.portal.Request", "Response"))
        {
            // The signal may be read before the method reply, while `handle` is still empty, so
            // the expected path is accepted as well.
            const char* from = api->dbus_message_get_path(message);
            if (from && (from == impl.expectedHandle || from == impl.handle))
                result = impl.ReadResponse(message, path);
        }
        // Released before returning; a chosen path has already been copied into *path.
        api->dbus_message_unref(message);
        if (result != Result::Pending) return result;
    }
    return Result::Pending;
}

} // namespace x11
