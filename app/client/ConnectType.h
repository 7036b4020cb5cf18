#pragma once

// The connection kind chosen in the connection dialog (settings "connectType"/"1").
enum ConnectType : int {
    kConnectDemo = 1,     // no controller
    kConnectUsb = 2,      // controller on USB
    kConnectNetwork = 3,  // controller on the network
};
