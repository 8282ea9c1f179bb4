/* Stand-in for the hardware-detection driver the plug-in carries: it creates the detection
 * device and answers the PCI and EISA requests from tables that the test writes to
 * HKLM\SOFTWARE\KsvraTest\DetectionTables; they are read again whenever the device is opened:
 *   "Pci"  REG_BINARY, records of bus, device, function (u32 each) and 256 bytes of
 *          configuration space;
 *   "Eisa" REG_BINARY, records of slot and compressed id (u32 each);
 *   "FailPciAt", "FailEisaAt" REG_DWORD, optional: the request for that PCI address
 *          (bus * 256 + device * 8 + function) or EISA slot, and every later one, fails.
 * A function or slot in a table answers with status 0x105; any other is left unchanged. */
#include <ntddk.h>

/* Both codes end in two zero bits, the buffered transfer method, so input and output share one
   system buffer and the answers are written over the request. */
#define PCI_REQUEST 0x152EE0u
#define EISA_REQUEST 0x152EE4u
/* A PCI record holds bus, device, function and status, 16 bytes, then 256 bytes of configuration
   space. A table entry has no status, hence 268. */
#define PCI_RECORD 272u
#define EISA_RECORD 24u
#define PCI_TABLE_ENTRY 268u
#define EISA_TABLE_ENTRY 8u
#define PRESENT 0x105u
#define POOL_TAG 0x54646554u /* "TedT" */

/* Declared by hand because ntddk.h does not provide it; the declaration normally comes from
   wdmsec.h. */
NTSTATUS NTAPI IoCreateDeviceSecure(PDRIVER_OBJECT driver, ULONG extensionSize,
                                    PUNICODE_STRING name, DEVICE_TYPE type,
                                    ULONG characteristics, BOOLEAN exclusive,
                                    PCUNICODE_STRING sddl, LPCGUID classGuid,
                                    PDEVICE_OBJECT* device);

/* Tables are pool memory owned by the driver. Each size is in bytes and a whole number of entries,
   or 0 when the pointer is null. */
static UCHAR* g_pci;
static ULONG g_pciSize;
static UCHAR* g_eisa;
static ULONG g_eisaSize;
static ULONG g_failPciAt = 0xFFFFFFFFu;
static ULONG g_failEisaAt = 0xFFFFFFFFu;

/* Built byte by byte, lowest first, so the pointer needs no alignment: 05 01 00 00 reads as 0x105. */
static ULONG GetU32(const UCHAR* p) {
    return (ULONG)p[0] | ((ULONG)p[1] << 8) | ((ULONG)p[2] << 16) | ((ULONG)p[3] << 24);
}

static void PutU32(UCHAR* p, ULONG v) {
    p[0] = (UCHAR)v;
    p[1] = (UCHAR)(v >> 8);
    p[2] = (UCHAR)(v >> 16);
    p[3] = (UCHAR)(v >> 24);
}

/* Leaves the table null and its size 0 unless a binary value with at least one full entry was read
   and copied. The caller must have freed the old table, since the pointer is overwritten. */
static void ReadTable(HANDLE key, const WCHAR* name, ULONG entry, UCHAR** table, ULONG* size) {
    UNICODE_STRING valueName;
    ULONG needed = 0;
    RtlInitUnicodeString(&valueName, name);
    *table = NULL;
    *size = 0;
    /* This call has no buffer and is meant to fail; it only reports the size needed. A missing
       value leaves that at 0. */
    ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, NULL, 0, &needed);
    if (needed == 0) return;
    KEY_VALUE_PARTIAL_INFORMATION* info = ExAllocatePoolWithTag(NonPagedPool, needed, POOL_TAG);
    if (!info) return;
    if (NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info, needed,
                                   &needed)) &&
        info->Type == REG_BINARY && info->DataLength >= entry) {
        /* A partial entry at the end is dropped, so the lookup loops stay inside the table: 600
           bytes of PCI data become 536, two entries of 268. */
        ULONG usable = info->DataLength - info->DataLength % entry;
        *table = ExAllocatePoolWithTag(NonPagedPool, usable, POOL_TAG);
        if (*table) {
            RtlCopyMemory(*table, info->Data, usable);
            *size = usable;
        }
    }
    ExFreePoolWithTag(info, POOL_TAG);
}

static ULONG ReadDword(HANDLE key, const WCHAR* name) {
    UNICODE_STRING valueName;
    /* Room for the header and one DWORD. A value too large for it makes the query fail, which
       counts as no failure point. */
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)];
    KEY_VALUE_PARTIAL_INFORMATION* info = (KEY_VALUE_PARTIAL_INFORMATION*)buffer;
    ULONG needed = 0;
    RtlInitUnicodeString(&valueName, name);
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, info,
                                    sizeof buffer, &needed)) ||
        info->Type != REG_DWORD || info->DataLength != sizeof(ULONG))
        return 0xFFFFFFFFu;
    return GetU32(info->Data);
}

/* Resets everything to the empty state, so it can run before each reading and again at unload. */
static void FreeTables(void) {
    if (g_pci) ExFreePoolWithTag(g_pci, POOL_TAG);
    if (g_eisa) ExFreePoolWithTag(g_eisa, POOL_TAG);
    g_pci = g_eisa = NULL;
    g_pciSize = g_eisaSize = 0;
    g_failPciAt = g_failEisaAt = 0xFFFFFFFFu;
}

static void ReadTables(void) {
    UNICODE_STRING path;
    OBJECT_ATTRIBUTES attributes;
    HANDLE key;
    /* Done before the key is opened, so that a missing key means empty tables and no failure
       point, not those of an earlier open. */
    FreeTables();
    RtlInitUnicodeString(&path, L"\\Registry\\Machine\\SOFTWARE\\KsvraTest\\DetectionTables");
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                               NULL, NULL);
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return;
    ReadTable(key, L"Pci", PCI_TABLE_ENTRY, &g_pci, &g_pciSize);
    ReadTable(key, L"Eisa", EISA_TABLE_ENTRY, &g_eisa, &g_eisaSize);
    g_failPciAt = ReadDword(key, L"FailPciAt");
    g_failEisaAt = ReadDword(key, L"FailEisaAt");
    ZwClose(key);
}

static BOOLEAN AnswerPci(UCHAR* record) {
    ULONG bus = GetU32(record), device = GetU32(record + 4), function = GetU32(record + 8);
    /* Bus 1, device 2, function 3 is 256 + 16 + 3 = 275, so a failure point of 275 fails this
       request and those for higher addresses. */
    if (bus * 256 + device * 8 + function >= g_failPciAt) return FALSE;
    for (ULONG at = 0; at < g_pciSize; at += PCI_TABLE_ENTRY) {
        const UCHAR* e = g_pci + at;
        if (GetU32(e) == bus && GetU32(e + 4) == device && GetU32(e + 8) == function) {
            PutU32(record + 12, PRESENT);
            RtlCopyMemory(record + 16, e + 12, 256);
            return TRUE;
        }
    }
    /* An absent function still succeeds. The caller tells it apart by the status field, which
       keeps whatever the request held. */
    return TRUE;
}

static BOOLEAN AnswerEisa(UCHAR* record) {
    ULONG slot = GetU32(record + 4);
    if (slot >= g_failEisaAt) return FALSE;
    /* A nonzero first field is answered with success and an unchanged record, but only after the
       failure point has been applied. */
    if (GetU32(record) != 0) return TRUE;
    for (ULONG at = 0; at < g_eisaSize; at += EISA_TABLE_ENTRY) {
        const UCHAR* e = g_eisa + at;
        if (GetU32(e) == slot) {
            PutU32(record + 8, PRESENT);
            /* Reading and writing with the same byte order keeps the id's four bytes as the table
               has them. */
            PutU32(record + 20, GetU32(e + 4));
            return TRUE;
        }
    }
    return TRUE;
}

/* Returns its own parameter, because the request must not be touched once IoCompleteRequest has
   been called. */
static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

static NTSTATUS NTAPI OnCreate(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    /* The tables are fixed from here until the next open, so a test has to write them before the
       device is opened. */
    ReadTables();
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI OnClose(PDEVICE_OBJECT device, PIRP irp) {
    (void)device;
    return Complete(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS NTAPI OnDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    UCHAR* buffer = irp->AssociatedIrp.SystemBuffer;
    (void)device;
    /* Both lengths are checked because the shared buffer is read as the request and written as the
       answer. The size passed to Complete is how many bytes go back to the caller; a failed
       request returns none. */
    if (code == PCI_REQUEST && in >= PCI_RECORD && out >= PCI_RECORD && buffer) {
        if (!AnswerPci(buffer)) return Complete(irp, STATUS_DEVICE_NOT_READY, 0);
        return Complete(irp, STATUS_SUCCESS, PCI_RECORD);
    }
    if (code == EISA_REQUEST && in >= EISA_RECORD && out >= EISA_RECORD && buffer) {
        if (!AnswerEisa(buffer)) return Complete(irp, STATUS_DEVICE_NOT_READY, 0);
        return Complete(irp, STATUS_SUCCESS, EISA_RECORD);
    }
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

static void NTAPI OnUnload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, L"\\DosDevices\\TKDETECT");
    /* The link goes first, so that the name does not outlive the device it leads to. */
    IoDeleteSymbolicLink(&link);
    if (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
    FreeTables();
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    UNICODE_STRING name, link, sddl;
    PDEVICE_OBJECT device;
    NTSTATUS status;
    RtlInitUnicodeString(&name, L"\\Device\\TKDETECT");
    RtlInitUnicodeString(&link, L"\\DosDevices\\TKDETECT");
    /* Administrators and the system only. */
    RtlInitUnicodeString(&sddl, L"D:P(A;;GA;;;SY)(A;;GA;;;BA)");
    (void)registryPath;
    status = IoCreateDeviceSecure(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &sddl, NULL,
                                  &device);
    if (!NT_SUCCESS(status)) return status;
    status = IoCreateSymbolicLink(&link, &name);
    if (!NT_SUCCESS(status)) {
        /* Unload is not called for a driver whose entry routine fails, so the device has to be
           deleted here. */
        IoDeleteDevice(device);
        return status;
    }
    /* Request types not set here keep the system's default handler, which rejects them as invalid. */
    driver->MajorFunction[IRP_MJ_CREATE] = OnCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = OnClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = OnDeviceControl;
    driver->DriverUnload = OnUnload;
    return STATUS_SUCCESS;
}
