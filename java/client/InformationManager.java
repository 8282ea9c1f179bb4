package kilnclient;

/** The information-manager library as the engine finds it, through the client's own natives. */
final class InformationManager {
    private InformationManager() {}

    /** The library's init status: 0 when it is ready. */
    static native int initStatus();

    /** Why a simulated library refused its host description; empty for any other library. */
    static native String hostError();
}
