#!/usr/bin/env python3
"""Scenarios of ksvra through its exports, driven from the Linux side.

Each scenario gets a fresh wine prefix (from the build's template), lays out a package in
C:\\pkg around the test build of the plug-in (its class-driver setup is a recorder), runs
fixture commands, runs the test setup host from C:\\elsewhere (which holds a decoy package
the plug-in must not read), and then checks the host's output, the flow log the stand-ins
and the host write, the registry as the prefix saved it, and the files in the prefix.

    scenarios.py list ARCH                      names of the scenarios for x86_64 or i686
    scenarios.py run NAME --build DIR --wine WINE --winearch ARCH --arch ARCH
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FLOW_LOG = "C:\\ksvra-flow.log"
CIMOM_KEY = r"Software\Kestrane\ks Dunmere SMI-S\CIMOM"
PROVIDER_KEY = r"Software\Kestrane\KSVRA"

# ---------------------------------------------------------------- package builders

def tv(name=None, version="2.1.0.5", description=True, silent=None, reboot=None, disk=None,
       devices=(), systems=(), sw_keys=()):
    """A package description. `name` maps language codes to names; `devices` holds
    (type, [(data name, text)...]); `systems` attribute dicts; `sw_keys` (name, folder)."""
    if name is None:
        name = {"en": "Kiln Storage Provider", "de": "Kiln Speicheranbieter",
                "ja": "キルン ストレージ プロバイダ"}
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<tvk_package>", "<name>"]
    out += ['<name_xlate lang="%s">%s</name_xlate>' % kv for kv in name.items()]
    out.append("</name>")
    if description:
        out += ["<description>",
                '<description_xlate lang="en"><![CDATA[Manages the array controllers.]]>'
                "</description_xlate>",
                '<description_xlate lang="fr"><![CDATA[Gère les contrôleurs.]]>'
                "</description_xlate>", "</description>"]
    if version is not None:
        out.append('<version value="%s"/>' % version)
    if sw_keys:
        out.append("<sw_keys>")
        for key, folder in sw_keys:
            out.append('<sw_keys_and><sw_key name="%s"><sw_key_expectedpath>%s'
                       "</sw_key_expectedpath></sw_key></sw_keys_and>" % (key, folder))
        out.append("</sw_keys>")
    if silent is not None or reboot is not None:
        out.append("<installation><install>")
        if silent is not None:
            out.append('<install_caps silent="%s"/>' % silent)
        if reboot is not None:
            out.append('<reboot_required value="%s"/>' % reboot)
        out.append("</install></installation>")
    out.append("<prerequisites>")
    if disk is not None:
        out.append('<required_diskspace size_kb="%s"/>' % disk)
    if devices:
        out.append("<supported_devices>")
        for kind, data in devices:
            out.append('<supported_devices_and><supported_device type="%s">' % kind)
            out += ['<supported_device_data name="%s">%s</supported_device_data>' % d for d in data]
            out.append("</supported_device></supported_devices_and>")
        out.append("</supported_devices>")
    if systems:
        out.append("<supported_operating_systems>")
        for s in systems:
            attrs = " ".join('%s="%s"' % kv for kv in s.items())
            out.append("<supported_operating_system %s/>" % attrs)
        out.append("</supported_operating_systems>")
    out += ["</prerequisites>", "</tvk_package>"]
    return "\n".join(out) + "\n"


def install_xml(filename="kiln.inf", kind="LEGACY", section=None, shell=None):
    attrs = 'filename="%s" type="%s"' % (filename, kind)
    if section:
        attrs += ' section="%s"' % section
    out = ["<tvk_install>", "<inf_information><inf_file %s/></inf_information>" % attrs]
    if shell:
        out.append('<ShellExecute><ShellExecute_Info file="%s" DefaultDir="C:\\"/></ShellExecute>'
                   % shell)
    out.append("</tvk_install>")
    return "\n".join(out) + "\n"


HBA = ("pci", [("ven", "7A5C"), ("dev", "3E10")])
HBA_HARDWARE_ID = r"PCI\VEN_7A5C&DEV_3E10"
# The controller is present: as a device with Plug and Play ids (64-bit systems look there)
# and in the detection driver's PCI table (32-bit systems scan the bus).
HBA_PRESENT = [
    r'C:\host\ksvra_fixture.exe register-device scsi KSVRA_HBA '
    r'"PCI\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C&REV_01" "PCI\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C"',
    r"C:\host\ksvra_fixture.exe detection-tables pci:0:3:0:7A5C:3E10:7A5C:4080",
]
LEGACY_CLASS = [r"C:\host\ksvra_fixture.exe setup-class legacy"]
CIMOM_PRESENT = [r"C:\pkg\ks_SMIS_CIMObjectManager.exe /SMS"]

LEGACY_INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=LegacyDriver
ClassGUID={8ECC055D-047F-11D1-A537-0000F8753ED1}
Provider=Kiln

[DestinationDirs]
DefaultDestDir=12

[SourceDisksNames]
1=%Disk%,,,

[SourceDisksFiles]
kilnflt.sys=1
%EXTRA%

[Install]
CopyFiles=Install.Files
%EXTRA_COPY%

[Install.Files]
kilnflt.sys

[Install.Services]
AddService=kilnflt,0x00000002,Service.Install

[Service.Install]
DisplayName=%Svc%
ServiceType=1
StartType=3
ErrorControl=1
ServiceBinary=%12%\kilnflt.sys

[Install.SoftwareSettings]
AddReg=Settings.Reg

[Settings.Reg]
HKR,,"CacheLines",0x00010001,8

[Strings]
Disk="Kiln disk"
Svc="Kiln filter"
"""


def legacy_inf(missing_file=False):
    extra, copy = "", ""
    if missing_file:
        extra, copy = "kilnmiss.sys=1", "CopyFiles=Missing.Files\n\n[Missing.Files]\nkilnmiss.sys"
    return LEGACY_INF.replace("%EXTRA%", extra).replace("%EXTRA_COPY%", copy)


PNP_INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=SCSIAdapter
ClassGUID={4D36E97B-E325-11CE-BFC1-08002BE10318}
Provider=Kiln
CatalogFile.ntx86=kiln.cat

[DestinationDirs]
DefaultDestDir=12

[Manufacturer]
Kiln=Models

[Models]
Kiln HBA=Hba.Install,PCI\VEN_7A5C&DEV_3E10

[Hba.Install]
CopyFiles=@kilnhba.sys,Hba.Extra

[Hba.Extra]
kilnhba.dat,kilnsrc.dat
"""

PNP_PACKAGE = {"kiln.inf": PNP_INF, "kiln.cat": b"catalog", "kilnhba.sys": b"driver",
               "kilnsrc.dat": b"data"}
LEGACY_PACKAGE = {"kiln.inf": legacy_inf(), "kilnflt.sys": b"MZ stand-in driver"}

LEGACY = {"tvkiln.xml": tv(), "install.xml": install_xml(), **LEGACY_PACKAGE}
PRESENT_AND_INSTALLED = ["log Cimom is already installed on this system.",
                         "log Provider installed successfully.", "install 1 "]

DECOY = {"tvdecoy.xml": tv(name={"en": "Decoy From The Current Directory"}),
         "install.xml": install_xml("decoy.inf", "LEGACY")}

OS_TEXT_DE = "Das Betriebssystem wird nicht unterstützt\\r\\n"
DISK_TEXT_FR = "Espace disque insuffisant pour l'installation du composant.\\r\\n"
REMOVAL_TEXT = ("The component is marked for removal upon the next reboot.  Install can not "
                "continue.\\r\\n")
ROW0_EN = "Unknown INF file type -- installation will not continue."
ROW0_JA = "不明なINFファイル タイプです -- インストールを続行できません"
ROW4 = "No supported devices were specified."
ROW5 = "An error occurred during installation."
ROW6 = "No devices were found to install."
ROW6_JA = "インストールするデバイスが見つかりませんでした。"
ROW7 = ("Installation failed on at least one device.  One of the devices may have been deleted "
        "through Device Manager and a reboot may be necessary to complete the driver installation "
        "for this device.")
ROW8 = "An error occurred during the ShellExecute command."
STAGED = r"C:\VADIRIVAR\pnpdrvs"

# The flow around the object manager when it is missing and the install succeeds.
FLOW_NEW_CIMOM_SUCCESS = ["cimom-installer /SMS", "service start", "log Cimom installed successfully.",
                          "service stop", "log Provider installed successfully.", "batch",
                          "service start"]

# ---------------------------------------------------------------- scenarios

SCENARIOS = {}


def scenario(name, **plan):
    SCENARIOS[name] = plan


scenario(
    "properties",
    package={"tvkiln.xml": tv(silent="no", sw_keys=[("ksvra_versioned.dll", "C:\\pkg")]),
             "ksvra_versioned.dll": "@versioned"},
    cimom=False,
    host=["version",
          "property", "1", "en", "64", "property", "1", "de", "64", "property", "1", "fr", "64",
          "property", "1", "ja", "64",
          "property", "1", "en", "21", "property", "1", "en", "22", "property", "1", "en", "0",
          "property", "2", "en", "64", "property", "2", "fr", "64", "property", "2", "de", "64",
          "property", "2", "en", "30", "property", "2", "en", "31",
          "property", "3", "en", "64", "property", "3", "en", "7", "property", "3", "en", "8",
          "property", "4", "en", "64", "property", "4", "en", "7", "property", "4", "en", "8",
          "property", "5", "en", "2051",
          "property", "6", "en", "0", "property", "7", "en", "0", "property", "8", "en", "0",
          "property", "9", "en", "64", "property", "0", "en", "64"],
    expect=["version 1 100",
            "property 1 1 Kiln Storage Provider", "property 1 1 Kiln Speicheranbieter",
            "property 1 1 Kiln Storage Provider", "property 1 1 キルン ストレージ プロバイダ",
            "property 1 0 -", "property 1 1 Kiln Storage Provider", "property 1 0 -",
            "property 2 1 Manages the array controllers.", "property 2 1 Gère les contrôleurs.",
            "property 2 1 Manages the array controllers.", "property 2 0 -",
            "property 2 1 Manages the array controllers.",
            "property 3 1 1.2.3.4", "property 3 0 -", "property 3 1 1.2.3.4",
            "property 4 1 2.1.0.5", "property 4 0 -", "property 4 1 2.1.0.5",
            "property 5 0 -",
            "property 6 1 0", "property 7 1 0", "property 8 1 1",
            "property 9 0 -", "property 0 0 -"])

scenario(
    "no-package-in-plugin-folder",
    package={},
    cimom=False,
    host=["property", "1", "en", "64", "property", "2", "en", "64", "property", "4", "en", "64",
          "property", "6", "en", "0", "property", "5", "en", "2052",
          "install", "fr", "install", "ja"],
    expect=["property 1 0 -", "property 2 0 -", "property 4 0 -", "property 6 1 1",
            "property 5 1 5 ",
            "log Cimom installation failed.", "log " + ROW0_EN, "install 0 " + ROW0_EN,
            "log Cimom installation failed.", "log " + ROW0_EN, "install 0 " + ROW0_JA],
    flow=["log Cimom installation failed.", "log " + ROW0_EN,
          "log Cimom installation failed.", "log " + ROW0_EN],
    registry={CIMOM_KEY: None})

scenario(
    "malformed-descriptions",
    package={"tvkiln.xml": "<tvk_package><name><name_xlate lang='en'>Kiln</name_xlate></name",
             "install.xml": "<tvk_install><inf_information><inf_file filename='kiln.inf' "
                            "type='LEGACY'></tvk_install>",
             "kiln.inf": legacy_inf(), "kilnflt.sys": b"MZ"},
    cimom=False,
    host=["property", "1", "en", "64", "property", "4", "en", "64", "install", "en"],
    expect=["property 1 0 -", "property 4 0 -", "log Cimom installation failed.",
            "log " + ROW0_EN, "install 0 " + ROW0_EN],
    no_files=[r"C:\windows\system32\drivers\kilnflt.sys"])

scenario(
    "missing-inf",
    package={"tvkiln.xml": tv(), "install.xml": install_xml("absent.inf", "LEGACY")},
    setup=CIMOM_PRESENT,
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "install 0 "],
    flow=["log Cimom is already installed on this system.", "service stop", "service start"],
    registry={CIMOM_KEY: {"RefCount": None}})

scenario(
    "status-operating-system",
    package={"tvkiln.xml": tv(systems=[{"platform": "nt", "major": "5", "minor": "1"},
                                        {"platform": "nt_x86-64", "major": "5"}])},
    cimom=False,
    host=["property", "5", "de", "2052", "property", "5", "xx", "2052"],
    expect=["property 5 1 7 " + OS_TEXT_DE, "property 5 1 7 The OS is not supported.\\r\\n"])

scenario(
    "status-disk-space",
    package={"tvkiln.xml": tv(disk="4000000000")},
    cimom=False,
    host=["property", "5", "fr", "2052"],
    expect=["property 5 1 7 " + DISK_TEXT_FR])

scenario(
    "status-hardware",
    package={"tvkiln.xml": tv(devices=[HBA], systems=[{"platform": "nt"}, {"platform": "nt_x86-64"}],
                              disk="1")},
    cimom=False,
    setup=HBA_PRESENT,
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 5 "])

scenario(
    "status-malformed-pci-id-is-no-hardware",
    # Only the well-formed id counts, and its board is not there.
    package={"tvkiln.xml": tv(devices=[("pci", [("ven", "7A5C")]), ("pci", [("ven", "zz5C"), ("dev", "3E10")]),
                                       ("pci", []), ("pci", [("ven", "1111"), ("dev", "2222")])])},
    cimom=False,
    setup=HBA_PRESENT,
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 6 "])

def versioned_package(version):
    """A package whose installed file is the fixture library of version 1.2.3.4."""
    return {"tvkiln.xml": tv(version=version, devices=[HBA],
                             sw_keys=[("ksvra_versioned.dll", "C:\\pkg")]),
            "ksvra_versioned.dll": "@versioned"}


for case, version, code in (("equal", "1.2.3.4", 1), ("older", "1.2.3.5", 2), ("newer", "1.2", 3)):
    scenario("status-installed-is-" + case, package=versioned_package(version), cimom=False,
             setup=HBA_PRESENT, host=["property", "5", "en", "2052"],
             expect=["property 5 1 %d " % code])

scenario(
    "status-installed-without-hardware",
    package=versioned_package("1.2.3.4"),
    cimom=False,
    host=["property", "5", "en", "2052", "property", "3", "en", "64"],
    expect=["property 5 1 4 ", "property 3 1 1.2.3.4"])

scenario(
    "status-marked-for-removal",
    package={"tvkiln.xml": tv(devices=[HBA]), "install.xml": install_xml(), **LEGACY_PACKAGE},
    cimom=False,
    setup=HBA_PRESENT + [
        r"sc create kilnflt type= kernel start= demand binPath= C:\windows\system32\drivers\kilnflt.sys",
        r"reg add HKLM\System\CurrentControlSet\Services\kilnflt /v DeleteFlag /t REG_DWORD /d 1 /f"],
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 7 " + REMOVAL_TEXT])

scenario(
    "status-disabled-service-is-not-installed",
    package={"tvkiln.xml": tv(devices=[HBA]), "install.xml": install_xml(), **LEGACY_PACKAGE},
    cimom=False,
    setup=HBA_PRESENT + [
        r"sc create kilnflt type= kernel start= disabled binPath= C:\windows\system32\drivers\kilnflt.sys"],
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 5 "])

scenario(
    "legacy-install",
    package=LEGACY,
    setup=LEGACY_CLASS,
    host=["install", "en", "property", "5", "en", "2052"],
    expect=["log Cimom installed successfully.", "log Provider installed successfully.",
            "install 1 ", "property 5 1 2 "],
    flow=FLOW_NEW_CIMOM_SUCCESS,
    files=[r"C:\windows\system32\drivers\kilnflt.sys"],
    registry={CIMOM_KEY: {"RefCount": "1"},
              r"System\CurrentControlSet\Services\kilnflt": {"Start": 3},
              r"System\CurrentControlSet\Services\kilnflt\Device0": {"CacheLines": 8},
              r"System\CurrentControlSet\Enum\ROOT\LEGACY_KILNFLT\0000": {}},
    class_calls=[r"select ROOT\LEGACY_KILNFLT\0000 C:\pkg\kiln.inf 01030000",
                 r"install ROOT\LEGACY_KILNFLT\0000"])

scenario(
    "legacy-install-twice-keeps-one-root-device",
    package=LEGACY,
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "en", "install", "en"],
    expect=["log Cimom is already installed on this system.", "log Provider installed successfully.",
            "install 1 ",
            "log Cimom is already installed on this system.", "log Provider installed successfully.",
            "install 1 "],
    registry={CIMOM_KEY: {"RefCount": "2"}},
    class_calls=[r"select ROOT\LEGACY_KILNFLT\0000 C:\pkg\kiln.inf 01030000",
                 r"install ROOT\LEGACY_KILNFLT\0000"])

scenario(
    "legacy-copy-error",
    package={"tvkiln.xml": tv(), "install.xml": install_xml(),
             "kiln.inf": legacy_inf(missing_file=True), "kilnflt.sys": b"MZ"},
    setup=LEGACY_CLASS,
    host=["install", "en"],
    expect=["log Cimom installed successfully.",
            r"log File Copy Error: C:\pkg\kilnmiss.sys --> C:\windows\system32\drivers\kilnmiss.sys",
            "install 0 "],
    flow=["cimom-installer /SMS", "service start", "log Cimom installed successfully.",
          "service stop",
          r"log File Copy Error: C:\pkg\kilnmiss.sys --> C:\windows\system32\drivers\kilnmiss.sys",
          "service start"],
    files=[r"C:\windows\system32\drivers\kilnflt.sys"],
    registry={CIMOM_KEY: {"RefCount": None}})

scenario(
    "legacy-without-service-skips-root-device",
    package={"tvkiln.xml": tv(), "install.xml": install_xml(),
             "kiln.inf": legacy_inf().replace("AddService=kilnflt,0x00000002,Service.Install\n", "")
                                     .replace("[Install.SoftwareSettings]\nAddReg=Settings.Reg\n", ""),
             "kilnflt.sys": b"MZ"},
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "en"],
    expect=PRESENT_AND_INSTALLED,
    files=[r"C:\windows\system32\drivers\kilnflt.sys"],
    class_calls=[])

scenario(
    "legacy-failed-class-install-removes-device",
    package=LEGACY,
    setup=LEGACY_CLASS + CIMOM_PRESENT + [
        r"reg add HKLM\SOFTWARE\KsvraTest\ClassDriverSetup /v InstallResult /t REG_DWORD /d 0 /f"],
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "install 0 "],
    registry={r"System\CurrentControlSet\Enum\ROOT\LEGACY_KILNFLT\0000": None,
              CIMOM_KEY: {"RefCount": None}},
    class_calls=[r"select ROOT\LEGACY_KILNFLT\0000 C:\pkg\kiln.inf 01030000",
                 r"install ROOT\LEGACY_KILNFLT\0000"])

scenario(
    "legacy-restart",
    package=LEGACY,
    setup=LEGACY_CLASS + CIMOM_PRESENT + [
        r"reg add HKLM\SOFTWARE\KsvraTest\ClassDriverSetup /v InstallFlags /t REG_DWORD /d 256 /f"],
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log Provider installed successfully.",
            "install 2 "])

scenario(
    "legacy-reboot-required-by-package",
    package={"tvkiln.xml": tv(reboot="YES"), "install.xml": install_xml(), **LEGACY_PACKAGE},
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log Provider installed successfully.",
            "install 2 "])

scenario(
    "cimom-present-provider-present",
    package=LEGACY,
    setup=LEGACY_CLASS + CIMOM_PRESENT + [
        r'reg add "HKLM\%s" /v RefCount /t REG_SZ /d 9 /f' % CIMOM_KEY,
        r'reg add "HKLM\%s" /v Version /t REG_SZ /d %s /f' % (PROVIDER_KEY, "x" * 300)],
    host=["install", "en"],
    expect=PRESENT_AND_INSTALLED,
    flow=["log Cimom is already installed on this system.", "service stop",
          "log Provider installed successfully.", "batch", "service start"],
    registry={CIMOM_KEY: {"RefCount": "9"}})

# The object manager's count of users, as a text that counts up or a value of another type.
for case, value, expected in (("9", "/t REG_SZ /d 9", "10"), ("12", "/t REG_SZ /d 12", "13"),
                              ("dword", "/t REG_DWORD /d 12", "1")):
    scenario("cimom-refcount-" + case, package=LEGACY,
             setup=LEGACY_CLASS + CIMOM_PRESENT +
             [r'reg add "HKLM\%s" /v RefCount %s /f' % (CIMOM_KEY, value)],
             host=["install", "en"], expect=PRESENT_AND_INSTALLED,
             registry={CIMOM_KEY: {"RefCount": expected}})

scenario(
    "cimom-installer-fails",
    package=LEGACY,
    setup=LEGACY_CLASS,
    env={"KSVRA_CIMOM_EXIT": "3"},
    host=["install", "en"],
    expect=["log Cimom installation failed.", "log Provider installed successfully.", "install 1 "],
    registry={CIMOM_KEY: {"RefCount": "1"}})

scenario(
    "batch-file-below-this-systems-program-files",
    package=LEGACY,
    setup=LEGACY_CLASS + [
        r'reg add "HKLM\Software\Microsoft\Windows\CurrentVersion" /v ProgramFilesDir /d C:\Apps /f',
        r"mkdir C:\Apps"],
    host=["install", "en"],
    expect=["log Cimom installed successfully.", "log Provider installed successfully.", "install 1 "],
    flow=FLOW_NEW_CIMOM_SUCCESS,
    files=[r"C:\Apps\Kestrane\SMI-S\cimom\i.bat"])

scenario(
    "install-description-of-the-system-generation",
    package={"tvkiln.xml": tv(), **LEGACY_PACKAGE,
             "install.xml": "<tvk_install><inf_information>"
                            "<inf_file_nt5 filename='kiln.inf' type='LEGACY'/>"
                            "<inf_file filename='kiln.inf' type='unknown'/>"
                            "</inf_information></tvk_install>\n"},
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    windows="winxp",
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log Provider installed successfully.",
            "install 1 "])

scenario(
    "install-description-of-another-generation",
    package={"tvkiln.xml": tv(), **LEGACY_PACKAGE,
             "install.xml": "<tvk_install><inf_information>"
                            "<inf_file_nt5 filename='kiln.inf' type='LEGACY'/>"
                            "</inf_information></tvk_install>\n"},
    setup=CIMOM_PRESENT,
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log " + ROW0_EN, "install 0 " + ROW0_EN])

scenario(
    "shell-execute-fails",
    package={"tvkiln.xml": tv(), "install.xml": install_xml(shell=r"C:\pkg\absent-readme.txt"),
             **LEGACY_PACKAGE},
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "ja"],
    expect=["log Cimom is already installed on this system.", "log " + ROW8, "install 0 " + ROW8],
    files=[r"C:\windows\system32\drivers\kilnflt.sys"],
    registry={CIMOM_KEY: {"RefCount": None}})

PNP_TV = tv(devices=[HBA])
PNP = {"tvkiln.xml": PNP_TV, "install.xml": install_xml(kind="PNP"), **PNP_PACKAGE}
NEWDEV_SCRIPT = r'reg add HKLM\SOFTWARE\KsvraTest\NewDev /v %s /t REG_MULTI_SZ /d "%s" /f'


def pnp_scenario(name, answer, extra_setup=(), newdev="fake", package=PNP, **checks):
    """The hardware present, the object manager installed: the status, then the install
    with its last two host lines given by `answer` (a result, or a message row)."""
    if isinstance(answer, int):
        tail = ["log Provider installed successfully.", "install %d " % answer]
    else:
        tail = ["log " + answer, "install 0 " + answer]
    scenario(name, package=package, setup=HBA_PRESENT + CIMOM_PRESENT + list(extra_setup),
             newdev=newdev, host=["property", "5", "en", "2052", "install", "en"],
             expect=["property 5 1 5 ", "log Cimom is already installed on this system."] + tail,
             **checks)


pnp_scenario(
    "pnp-install", 1,
    newdev_calls=[HBA_HARDWARE_ID + "|" + STAGED + r"\kiln.inf|1|1"],
    files=[STAGED + "\\" + f for f in ("kiln.inf", "kiln.cat", "kilnhba.sys", "kilnsrc.dat")],
    private_folders=[STAGED, r"C:\VADIRIVAR"],
    no_files=[STAGED + r"\kiln.in_", STAGED + r"\kilnhba.dat"])
pnp_scenario("pnp-install-into-an-existing-open-staging-folder", 1,
             [r"mkdir C:\VADIRIVAR\pnpdrvs"], private_folders=[STAGED])
pnp_scenario("pnp-restart", 2, [NEWDEV_SCRIPT % ("Restart", HBA_HARDWARE_ID)])
pnp_scenario("pnp-update-fails", ROW7, [NEWDEV_SCRIPT % ("Fail", HBA_HARDWARE_ID)],
             registry={CIMOM_KEY: {"RefCount": None}})
pnp_scenario("pnp-update-library-missing", ROW5, newdev="disabled", no_files=[STAGED + r"\kiln.inf"])
pnp_scenario("pnp-update-function-missing", ROW5, newdev="empty")
pnp_scenario("pnp-package-file-missing", ROW5,
             package={k: v for k, v in PNP.items() if k != "kiln.cat"}, newdev_calls=[])

# On a 32-bit system the buses are scanned through the detection driver, for PCI and EISA
# boards; an install uses the boards of the latest status query and does not scan itself.
# The driver is installed for a scan and removed after it: nothing of it stays.
DRIVER_GONE = dict(no_files=[r"C:\windows\system32\drivers\tkdetect.sys"],
                   registry={r"System\CurrentControlSet\Services\TKDETECT": None,
                             r"System\CurrentControlSet\Enum\Root\LEGACY_TKDETECT": None})
EISA_TV = tv(devices=[("eisa", [("id", "ABC1234")])])
EISA_PRESENT = [r"C:\host\ksvra_fixture.exe detection-tables eisa:1:04:43:12:34"]
scenario(
    "pnp-install-eisa-board",
    arch=("i686",),
    package={**PNP, "tvkiln.xml": EISA_TV},
    setup=EISA_PRESENT + CIMOM_PRESENT,
    newdev="fake",
    host=["property", "5", "en", "2052", "install", "en"],
    expect=["property 5 1 5 "] + PRESENT_AND_INSTALLED,
    newdev_calls=["*ABC1234|" + STAGED + r"\kiln.inf|1|1"],
    **DRIVER_GONE)

# A status query alone: a 64-bit system has no detection driver, so the board is not seen;
# on a 32-bit system it is, and nothing of the driver stays when the host ends with the
# plug-in still loaded.
for name, arch, host, expect, checks in (
        ("status-eisa-board-on-a-64-bit-system", "x86_64", ["property", "5", "en", "2052"],
         ["property 5 1 6 "], {}),
        ("detection-driver-gone-when-the-host-ends", "i686",
         ["version", "property", "5", "en", "2052", "exit"],
         ["version 1 100", "property 5 1 5 "], DRIVER_GONE)):
    scenario(name, arch=(arch,), package={"tvkiln.xml": EISA_TV}, cimom=False, setup=EISA_PRESENT,
             host=host, expect=expect, **checks)

scenario(
    "status-malformed-eisa-id-is-no-hardware",
    # "3E1" is part of the controller's PCI id: only the seven-character EISA id counts, and
    # its board is not there.
    arch=("i686",),
    package={"tvkiln.xml": tv(devices=[("eisa", [("id", "3E1")]), ("eisa", [("id", "7A5C")]),
                                       ("eisa", [("id", "XYZ9876")])])},
    cimom=False,
    setup=HBA_PRESENT,
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 6 "],
    **DRIVER_GONE)

scenario(
    "pnp-install-before-any-status-query",
    arch=("i686",),
    package=PNP,
    setup=HBA_PRESENT + CIMOM_PRESENT,
    newdev="fake",
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log " + ROW6, "install 0 " + ROW6],
    newdev_calls=[])

# A Plug and Play component counts as installed when its service has a device instance for
# each supported board present; a lone legacy instance does not count.
PNP_SERVICE_INF = PNP_INF + (
    "\n[Hba.Install.Services]\nAddService=kilnhba,2,Hba.Service\n\n[Hba.Service]\nServiceType=1\n"
    "StartType=3\nErrorControl=1\nServiceBinary=%12%\\kilnhba.sys\n")
for case, instance, code in (("legacy", r"Root\LEGACY_KILNHBA\0000", 5),
                             ("board", r"PCI\VEN_7A5C&DEV_3E10\3&0&18", 2)):
    scenario(
        "status-pnp-service-with-%s-instance" % case,
        arch=("i686",),
        package={**PNP, "kiln.inf": PNP_SERVICE_INF},
        cimom=False,
        setup=HBA_PRESENT + [
            r"sc create kilnhba type= kernel start= demand binPath= C:\windows\system32\drivers\kilnhba.sys",
            r"reg add HKLM\System\CurrentControlSet\Services\kilnhba\Enum /v Count /t REG_DWORD /d 1 /f",
            r'reg add HKLM\System\CurrentControlSet\Services\kilnhba\Enum /v 0 /d "%s" /f' % instance],
        host=["property", "5", "en", "2052"],
        expect=["property 5 1 %d " % code])

scenario(
    "pnp-no-device-present",
    package=PNP,
    setup=CIMOM_PRESENT,
    newdev="fake",
    host=["property", "5", "en", "2052", "install", "ja"],
    expect=["property 5 1 6 ", "log Cimom is already installed on this system.", "log " + ROW6,
            "install 0 " + ROW6_JA],
    newdev_calls=[])

scenario(
    "pnp-no-devices-specified",
    package={"tvkiln.xml": tv(), "install.xml": install_xml(kind="PNP"), **PNP_PACKAGE},
    setup=CIMOM_PRESENT,
    newdev="fake",
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "log " + ROW4, "install 0 " + ROW4])

# "-1" in an operating-system entry means any, as a missing attribute does.
scenario(
    "status-operating-system-any-version",
    package={"tvkiln.xml": tv(systems=[{"platform": p, "major": "-1", "minor": "-1", "sr": "-1"}
                                        for p in ("nt", "nt_x86-64")])},
    cimom=False,
    host=["property", "5", "en", "2052"],
    expect=["property 5 1 5 "])

# A file to open named without a folder is the package's, not one of the current directory
# or of the default directory.
SHELL_DECOY = "@echo off\necho decoy> C:\\host\\opened-decoy.txt\n"
scenario(
    "shell-execute-relative-file-is-the-packages",
    package={"tvkiln.xml": tv(), "install.xml": install_xml(shell="opened.cmd"), **LEGACY_PACKAGE,
             "opened.cmd": "@echo off\necho package> C:\\host\\opened-package.txt\n"},
    files_at={"C:\\elsewhere\\opened.cmd": SHELL_DECOY, "C:\\opened.cmd": SHELL_DECOY},
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "en"],
    expect=PRESENT_AND_INSTALLED,
    files=[r"C:\host\opened-package.txt"],
    no_files=[r"C:\host\opened-decoy.txt"])

# The present hardware ids are every id of a device (but those with a revision or class
# code), so a device is found by an id that is not its first; every id is updated, and one
# failure among them fails the install.
TWO_ID_DEVICE = [r'C:\host\ksvra_fixture.exe register-device scsi KSVRA_TWO "ACPI\KSV0001" "*KSV0001"']
def pnp_ids_package(*ids):
    return {"tvkiln.xml": tv(devices=[("pnp", [("id", i)]) for i in ids]),
            "install.xml": install_xml(kind="PNP"), **PNP_PACKAGE}
scenario(
    "pnp-device-found-by-its-second-id",
    package=pnp_ids_package("*KSV0001"),
    setup=TWO_ID_DEVICE + CIMOM_PRESENT,
    newdev="fake",
    host=["property", "5", "en", "2052", "install", "en"],
    expect=["property 5 1 5 ", "log Cimom is already installed on this system.",
            "log Provider installed successfully.", "install 1 "],
    newdev_calls=["*KSV0001|" + STAGED + r"\kiln.inf|1|1"])
for case, failing in (("first", r"ACPI\KSV0001"), ("second", "*KSV0001")):
    scenario(
        "pnp-every-id-tried-the-%s-failing" % case,
        package=pnp_ids_package(r"ACPI\KSV0001", "*KSV0001"),
        setup=TWO_ID_DEVICE + CIMOM_PRESENT + [NEWDEV_SCRIPT % ("Fail", failing)],
        newdev="fake",
        host=["install", "en"],
        expect=["log Cimom is already installed on this system.", "log " + ROW7, "install 0 " + ROW7],
        newdev_calls=[r"ACPI\KSV0001|" + STAGED + r"\kiln.inf|1|1",
                      "*KSV0001|" + STAGED + r"\kiln.inf|1|1"])

# The staging folder and its parent are kept for administrators and the system: a folder
# there that someone else owns is not used.
for case, folder in (("staging-folder", STAGED), ("its-parent", r"C:\VADIRIVAR")):
    scenario(
        "pnp-staging-%s-of-another-owner" % case,
        package=PNP,
        setup=HBA_PRESENT + CIMOM_PRESENT,
        foreign_folders=[folder],
        newdev="fake",
        host=["property", "5", "en", "2052", "install", "en"],
        expect=["property 5 1 5 ", "log Cimom is already installed on this system.", "log " + ROW5,
                "install 0 " + ROW5],
        newdev_calls=[],
        no_files=[STAGED + r"\kiln.inf"])

# The system's own driver update, for a device that has the package's hardware id.
scenario(
    "pnp-install-through-the-systems-driver-update",
    package=PNP,
    setup=CIMOM_PRESENT + [
        r'C:\host\ksvra_fixture.exe register-device scsi KSVRA_HBA "PCI\VEN_7A5C&DEV_3E10&SUBSYS_40807A5C" "PCI\VEN_7A5C&DEV_3E10"',
        r"C:\host\ksvra_fixture.exe detection-tables pci:0:3:0:7A5C:3E10:7A5C:4080"],
    host=["property", "5", "en", "2052", "install", "en"],
    expect=["property 5 1 5 ", "log Cimom is already installed on this system.",
            "log Provider installed successfully.", "install 1 "],
    files=[r"C:\windows\system32\drivers\kilnhba.sys"])

# The class-driver setup as it ships, on wine, which has no class driver for the legacy
# root device: the device made for it is removed again and the install fails.
scenario(
    "legacy-install-with-the-shipped-class-driver-setup",
    plugin="shipped",
    package=LEGACY,
    setup=LEGACY_CLASS + CIMOM_PRESENT,
    host=["install", "en"],
    expect=["log Cimom is already installed on this system.", "install 0 "],
    registry={r"System\CurrentControlSet\Enum\ROOT\LEGACY_KILNFLT": None,
              CIMOM_KEY: {"RefCount": None}})

# ---------------------------------------------------------------- the driver


def win_to_unix(prefix, path):
    assert path[1:3] == ":\\", path
    return os.path.join(prefix, "drive_" + path[0].lower(), *path[3:].split("\\"))


def find_case_insensitive(path):
    """The path as it is on disk, matching each level without regard to case."""
    parts = path.split(os.sep)
    current = os.sep
    for part in parts[1:]:
        if not part:
            continue
        candidate = os.path.join(current, part)
        if not os.path.exists(candidate):
            try:
                matches = [n for n in os.listdir(current) if n.lower() == part.lower()]
            except OSError:
                return None
            if not matches:
                return None
            candidate = os.path.join(current, matches[0])
        current = candidate
    return current


def unescape_reg(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                m = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def read_registry(prefix):
    """HKEY_LOCAL_MACHINE as the prefix saved it: {lower key: {lower name: value}}, values
    as str (REG_SZ), int (REG_DWORD), list (REG_MULTI_SZ) or the raw text."""
    keys, current, pending = {}, None, ""
    with open(os.path.join(prefix, "system.reg"), encoding="utf-8", errors="replace") as f:
        for raw in f:
            line = pending + raw.rstrip("\n")
            if line.endswith("\\") and not line.startswith("["):
                pending = line[:-1].strip()
                continue
            pending = ""
            if line.startswith("["):
                name = unescape_reg(line[1:line.rindex("]")])
                current = keys.setdefault(name.lower(), {})
                continue
            m = re.match(r'^("(?:[^"\\]|\\.)*"|@)=(.*)$', line)
            if not m or current is None:
                continue
            name = "" if m.group(1) == "@" else unescape_reg(m.group(1)[1:-1])
            value = m.group(2)
            if value.startswith('"'):
                parsed = unescape_reg(value[1:-1])
            elif value.startswith("dword:"):
                parsed = int(value[6:], 16)
            elif value.startswith("str(7):"):
                parsed = [x for x in unescape_reg(value[8:-1]).split("\0") if x]
            elif value.startswith("str(2):"):
                parsed = unescape_reg(value[8:-1])
            elif value.startswith("hex(7):"):
                data = bytes(int(b, 16) for b in value[7:].replace(" ", "").split(",") if b)
                parsed = [s for s in data.decode("utf-16-le").split("\0") if s]
            else:
                parsed = value
            current[name.lower()] = parsed
    return keys


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


LOADER_DIED = -1


def run(name, args):
    plan = SCENARIOS[name]
    build = os.path.abspath(args.build)
    prefix = os.path.join(build, "wine", "scenario-" + name)
    template = os.path.join(build, "wine", "template")
    runner = os.path.join(HERE, "run-under-wine.sh")
    server = os.path.join(os.path.dirname(args.wine), "wineserver")
    if not os.access(args.wine, os.X_OK):
        print("scenarios: %s is not installed here; skipped" % args.wine, file=sys.stderr)
        return 77
    env = dict(os.environ)
    for v in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(v, None)
    env.update(WINEDEBUG="-all", WINEARCH=args.winearch, WINEPREFIX=prefix)
    overrides = "mscoree,mshtml="
    newdev = plan.get("newdev")
    if newdev in ("fake", "empty"):
        overrides += ";newdev=n"
    elif newdev == "disabled":
        overrides += ";newdev="
    env["WINEDLLOVERRIDES"] = overrides
    env.update(plan.get("env", {}))
    env["KSVRA_FLOW_LOG"] = FLOW_LOG
    env["KSVRA_HOST_OUTPUT"] = "C:\\host\\out.txt"
    prepare_env = dict(env)
    if plan.get("windows"):
        prepare_env["KSVRA_WINDOWS_VERSION"] = plan["windows"]
    subprocess.run([runner, args.wine, args.winearch, template, prefix, "--prepare"],
                   env=prepare_env, check=True)

    def put(path, content):
        target = win_to_unix(prefix, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if content == "@versioned":
            shutil.copy(os.path.join(build, "ksvra_versioned.dll"), target)
        elif isinstance(content, bytes):
            open(target, "wb").write(content)
        else:
            open(target, "w", encoding="utf-8", newline="\r\n").write(content)

    put("C:\\pkg\\ksvra.dll", b"")
    # The test build records the class-driver setup; "shipped" is the plug-in as it ships.
    plugin = "ksvra.dll" if plan.get("plugin") == "shipped" else os.path.join("testbed", "ksvra.dll")
    shutil.copy(os.path.join(build, plugin), win_to_unix(prefix, "C:\\pkg\\ksvra.dll"))
    if plan.get("cimom", True) or any("ks_SMIS" in c for c in plan.get("setup", [])):
        shutil.copy(os.path.join(build, "ks_SMIS_CIMObjectManager.exe"),
                    win_to_unix(prefix, "C:\\pkg\\ks_SMIS_CIMObjectManager.exe"))
    for program in ("ksvra_test_host.exe", "ksvra_fixture.exe"):
        put("C:\\host\\" + program, b"")
        shutil.copy(os.path.join(build, program), win_to_unix(prefix, "C:\\host\\" + program))
    for file, content in plan.get("package", {}).items():
        put("C:\\pkg\\" + file, content)
    for file, content in DECOY.items():
        put("C:\\elsewhere\\" + file, content)
    for path, content in plan.get("files_at", {}).items():
        put(path, content)
    # Folders that someone other than an administrator or the system owns: on the Linux side
    # another user's, which the system reports as a foreign owner.
    for path in plan.get("foreign_folders", []):
        target = win_to_unix(prefix, path)
        os.makedirs(target, exist_ok=True)
        os.chown(target, 65534, 65534)
    # Programs of the names the plug-in runs, where a search for a program would find them
    # first: the host's folder and the current directory. They only record that they ran.
    for folder in ("C:\\host", "C:\\elsewhere"):
        for planted in ("net.exe", "ks_SMIS_CIMObjectManager.exe"):
            shutil.copy(os.path.join(build, "ks_SMIS_CIMObjectManager.exe"),
                        win_to_unix(prefix, folder + "\\" + planted))
    if newdev in ("fake", "empty"):
        target = find_case_insensitive(win_to_unix(prefix, "C:\\windows\\system32\\newdev.dll"))
        if target:
            os.unlink(target)
        source = "FakeNewdev" if newdev == "fake" else "EmptyNewdev"
        shutil.copy(os.path.join(build, "fakes", source, "newdev.dll"),
                    win_to_unix(prefix, "C:\\windows\\system32\\newdev.dll"))

    def wine(argv, cwd="C:\\"):
        return subprocess.run([args.wine] + argv, env=env, cwd=win_to_unix(prefix, cwd),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    # One session for the fixtures, the host and the end of the object manager's service,
    # so that what the fixtures started is still running when the host runs.
    quoted = " ".join('"%s"' % a.replace('"', '') for a in plan["host"])
    script = ["@echo off"]
    for command in plan.get("setup", []):
        script += [command, "if errorlevel 1 exit /b 9"]
    script += [
        "if exist %s del %s" % (FLOW_LOG, FLOW_LOG),
        "cd /d C:\\elsewhere",
        "C:\\host\\ksvra_test_host.exe C:\\pkg\\ksvra.dll %s > nul" % quoted,
        "echo %ERRORLEVEL%> C:\\host\\rc.txt",
        "if exist %s copy %s C:\\host\\flow.txt > nul" % (FLOW_LOG, FLOW_LOG),
        "C:\\windows\\system32\\net.exe stop ksSMISCIMOM > nul 2>&1",
        "exit /b 0"]
    put("C:\\host\\scenario.cmd", "\n".join(script) + "\n")
    done = wine(["cmd", "/c", "C:\\host\\scenario.cmd"])
    subprocess.run(["timeout", "120", server, "-w"], env=env)
    if done.returncode == -signal.SIGSEGV:
        # A fault in a program is a Windows exception that wine reports with its own exit code;
        # a SIGSEGV of the loader is the 32-bit wine's own, now and then while a loaded machine
        # ends a process. Such a run is repeated once, in a fresh prefix.
        return LOADER_DIED
    failures = []
    if done.returncode != 0:
        failures.append("fixture commands failed: %s" % done.stdout.decode(errors="replace"))
    def text(path):
        p = win_to_unix(prefix, path)
        return open(p, encoding="utf-8", errors="replace").read() if os.path.exists(p) else ""
    lines = text("C:\\host\\out.txt").splitlines()
    rc = text("C:\\host\\rc.txt").strip()
    if rc != "0":
        failures.append("host exit code %r" % rc)
    if lines != plan["expect"]:
        failures.append("host output differs:\n  got      %r\n  expected %r" % (lines, plan["expect"]))
    flow = [l for l in text("C:\\host\\flow.txt").splitlines() if l]
    planted = [l for l in flow if l.startswith("planted ")]
    if planted:
        failures.append("a program was found by a search instead of by its path: %r" % planted)
    if "flow" in plan and flow != plan["flow"]:
        failures.append("flow log differs:\n  got      %r\n  expected %r" % (flow, plan["flow"]))
    registry = read_registry(prefix)
    for key, values in plan.get("registry", {}).items():
        found = registry.get(key.lower())
        if values is None:
            if found is not None:
                failures.append("registry key %s exists" % key)
            continue
        if found is None:
            failures.append("registry key %s is missing" % key)
            continue
        for value, expected in values.items():
            actual = found.get(value.lower())
            if actual != expected:
                failures.append("registry %s\\%s is %r, expected %r" % (key, value, actual, expected))
    for key, expected in (("Software\\KsvraTest\\ClassDriverSetup", plan.get("class_calls")),
                          ("Software\\KsvraTest\\NewDev", plan.get("newdev_calls"))):
        if expected is None:
            continue
        actual = registry.get(key.lower(), {}).get("calls", [])
        if actual != expected:
            failures.append("calls recorded under %s:\n  got      %r\n  expected %r" % (key, actual, expected))
    for path in plan.get("files", []):
        if not find_case_insensitive(win_to_unix(prefix, path)):
            failures.append("file %s is missing" % path)
    for path in plan.get("private_folders", []):
        found = find_case_insensitive(win_to_unix(prefix, path))
        if not found or os.stat(found).st_mode & 0o007:
            failures.append("folder %s is missing or open to everyone (mode %s)" %
                            (path, oct(os.stat(found).st_mode) if found else "-"))
    for path in plan.get("no_files", []):
        if find_case_insensitive(win_to_unix(prefix, path)):
            failures.append("file %s exists" % path)
    if failures:
        print("scenario %s failed (prefix kept in %s):" % (name, prefix))
        for f in failures:
            print("- " + f)
        return 1
    shutil.rmtree(prefix, ignore_errors=True)
    print("scenario %s passed" % name)
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "list":
        arch = sys.argv[2]
        print(" ".join(n for n, s in SCENARIOS.items() if arch in s.get("arch", ("x86_64", "i686"))))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["run"])
    parser.add_argument("name")
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--winearch", required=True)
    parser.add_argument("--arch", required=True)
    args = parser.parse_args()
    rc = run(args.name, args)
    if rc == LOADER_DIED:
        print("scenarios: the wine loader itself died of SIGSEGV; running once more", file=sys.stderr)
        rc = run(args.name, args)
    return 1 if rc == LOADER_DIED else rc


if __name__ == "__main__":
    sys.exit(main())
