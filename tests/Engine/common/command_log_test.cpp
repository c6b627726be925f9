// The codec logs the structure of messages, never what they carry: no
// connection keyword (record names), passwords, keys or octet strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CIPAddress.h"
#include "support/Hex.h"
#include "support/SecretForms.h"

using lumora::test::FromHex;

TEST(CommandLog, StructureOnly)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    ASSERT_NE(std::getenv("VERBOSE"), nullptr) << "run with verbose logging";

    // A request carrying a keyword and an octet string.
    CIPAddress sender("10.0.0.2", 0);
    CEasyCommand request(262, sender);
    const uint8_t unique[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(request.AddRecord(unique, "KWSECRET", 1));
    static const char kOffer[] = "OFFERSECRET";
    ASSERT_TRUE(request.AddExtParamObject(new CVaskExtParam(27, reinterpret_cast<const uint8_t*>(kOffer), 11)));
    int length = 0;
    request.GetCreateCmdData(nullptr, &length);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    ASSERT_TRUE(request.GetCreateCmdData(bytes.data(), &length));

    // A received message with the keyword again, a password and pen-forwarding key material.
    const std::string password = "50415353574F5244"; // PASSWORD
    const std::string key = "4B45594B45594B45";      // KEYKEYKE
    const std::vector<uint8_t> received = FromHex(
        "54514C53 30313030 0A000002 0A010000 B2000000 01010000" + std::string(88, '0') +
        "010203040506 4B57534543524554 0000000000000000 01000000" // record named KWSECRET
        "64000000"                                                // section: 100 bytes
        "28000000 0C000000 01000000" + password +                 // element 40
        "13000000 48000000 14000000 04000000 01000000 15000000 04000000 01000000"
        "18000000 04000000 01000000 19000000 1C000000 1A000000 04000000 01000000"
        "1B000000 08000000" + key);
    std::unique_ptr<CEasyCommand> parsed(CEasyCommand::ParseReceivedCommand(received.data(), static_cast<int>(received.size())));
    ASSERT_TRUE(parsed);
    ASSERT_NE(parsed->GetExtParamObject(40), nullptr);
    ASSERT_NE(parsed->GetExtParamObject(19), nullptr);
    EXPECT_EQ(parsed->GetExtParamObject(19)->GetExtParamFCNParams()->encParams.key[0], 'K');

    std::ifstream file(std::string(home) + "/Library/Logs/CORVANE_TRV300_PRJCONTROL_LOG.log");
    ASSERT_TRUE(file.good());
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("CEasyCommand::OutputLog()"), std::string::npos);
    EXPECT_NE(log.find("Command:266"), std::string::npos);
    // Neither as text nor as hexadecimal or Base64.
    for (const char* secret : {"KWSECRET", "OFFERSECRET", "PASSWORD", "KEYKEYKE"})
        EXPECT_EQ(lumora::test::FindSecret(log, secret), "") << secret << " reached the log";
}
