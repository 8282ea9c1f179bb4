/*
 * Declares the pair of system operations that take and give back the configuration mutex. One
 * state attribute links them: each visit updates it, and the two filters test it for the same
 * value with opposite outcomes, so exactly one of the pair is accepted at a time. A fresh capture
 * and a release also rebuild the system's device information.
 */
#pragma once
#include "core/Device.h"
#include "schema/System.h"
#include "schema/Visitors.h"

namespace Operations {

// Takes the machine-wide configuration mutex for the Java caller; offered while this process
// does not hold it.
class CaptureConfigurationMutex : public Schema::SystemVisitor,
                                  public Core::Prototype<CaptureConfigurationMutex>,
                                  private Core::OperationValidity {
public:
    // Accepts when the state attribute is absent, free or held by another, so a capture that did
    // not succeed can be tried again.
    class CaptureConfigurationMutexFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationCaptureConfigurationMutex"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<CaptureConfigurationMutexFilter>(); }
    // A good status does not prove ownership: when another holder has the mutex the result is
    // still good and the attribute reads "CapturedByOther". Failure is returned when the mutex
    // could not be created, and the attribute is then removed.
    Core::StatusPtr Visit(Schema::System& system) override;
};

// Gives the configuration mutex up again; offered while this process holds it.
class ReleaseConfigurationMutex : public Schema::SystemVisitor,
                                  public Core::Prototype<ReleaseConfigurationMutex>,
                                  private Core::OperationValidity {
public:
    // Needs the exact value "Captured"; a mutex held by another does not qualify.
    class ReleaseConfigurationMutexFilter : public Core::Filter {
    public:
        bool Accept(Core::Device& device) override;
    };

    bool IsValid() const override { return ValidByte(); }
    std::string Name() const override { return "OperationReleaseConfigurationMutex"; }
    int Type() const override { return Configure; }
    Core::FilterPtr GetFilter() const override { return boost::make_shared<ReleaseConfigurationMutexFilter>(); }
    // Sets the state to "Free" before the refresh, which makes capture the accepted operation
    // again.
    Core::StatusPtr Visit(Schema::System& system) override;
};

}  // namespace Operations
