#pragma once
// The User-Agent texts the programs send, written once. Servers may tell the programs by them,
// so they never change.
namespace common {

// The browser both programs pose as: Ripplecast's first `IdHTTP1` and `IdHTTPAT`, Heatlist's
// clients.
inline constexpr const char* kBrowserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.2; .NET CLR 1.1.4322)";
// A client made anew after a failure: Ripplecast's `Init_IdTTTP1`, Heatlist's replacement
// `IdHTTP1`.
inline constexpr const char* kRenewedBrowserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Ripplecast's usage ping (`IdHTTP2`).
inline constexpr const char* kPingAgent = "Glintview";

}  // namespace common
