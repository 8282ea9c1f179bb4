#pragma once

// The detection driver's image as the plug-in carries it, linked in from the build.
extern const unsigned char DetectionDriverImage[];
extern const unsigned long DetectionDriverImageSize;
