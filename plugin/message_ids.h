#pragma once

// The ids of the messages processor and controller exchange over their
// connection. Hosts, the editor page and saved sessions never see them, but
// both sides and the tests must spell them alike.
namespace CorvaneEQ {

// Controller to processor: the band to audition ("band", -1 for none).
inline constexpr const char* kSoloBandMessage = "CorvaneEQ.SoloBand";
// Processor to controller: the instance's id ("id").
inline constexpr const char* kInstanceIdMessage = "CorvaneEQ.InstanceId";
// Processor to controller: the speaker arrangement of the output
// ("arrangement").
inline constexpr const char* kSurroundLayoutMessage = "CorvaneEQ.SurroundLayout";
// Controller to processor, before it asks the host for a latency restart:
// the new value of a latency parameter ("id", float "value").
inline constexpr const char* kLatencyValueMessage = "CorvaneEQ.LatencyValue";
// Processor to controller, when that value changed its latency: a
// controller that hears it after its own restart (a connection that
// delivers later) asks for another one.
inline constexpr const char* kLatencyChangedMessage = "CorvaneEQ.LatencyChanged";

}  // namespace CorvaneEQ
