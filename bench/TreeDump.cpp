// Loads the engine, re-enumerates and refreshes the host system and prints the tree as XML.
#include "core/DeviceFactory.h"
#include "core/Registration.h"
#include "core/Device.h"

#include <iostream>

int main() {
    Core::InitializeModule();
    Core::StorageDeviceFactory factory;
    Core::DevicePtr system = factory.root();
    system->Reenumerate(1);
    system->Refresh(15);
    std::cout << system->toXML();
    return 0;
}
