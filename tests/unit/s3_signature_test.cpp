// Signatures, by the published examples of the algorithm.
#include <gtest/gtest.h>

#include "platform/s3/digest.h"
#include "platform/s3/signature.h"

namespace {

struct example {
  const char *name, *method, *path;
  s3_pairs query, headers;
  const char *body, *signature;
};

std::string signature_of(s3_signer &signer, const example &one, const std::string &timestamp) {
  s3_unsigned request{one.method, {}, {}, one.headers, {}};
  const std::string path = s3_path_text(one.path), query = s3_query(one.query);
  const std::string payload = s3_hex(s3_sha256(one.body));
  request.path = path;
  request.query = query;
  request.payload = payload;
  request.headers.emplace_back("x-amz-date", timestamp);
  const std::string header = signer.authorization(request, timestamp);
  return header.substr(header.rfind('=') + 1);
}

TEST(S3Signature, IsThatOfThePublishedRequestsToAStore) {
  s3_signer signer({"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""},
                   "us-east-1");
  const example examples[] = {
      {"range",
       "GET",
       "/test.txt",
       {},
       {{"range", "bytes=0-9"}},
       "",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"put",
       "PUT",
       "/test$file.text",
       {},
       {{"x-amz-storage-class", "REDUCED_REDUNDANCY"}, {"date", "Fri, 24 May 2013 00:00:00 GMT"}},
       "Welcome to Amazon S3.",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"parameter without value",
       "GET",
       "/",
       {{"lifecycle", ""}},
       {},
       "",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"listing",
       "GET",
       "/",
       {{"prefix", "J"}, {"max-keys", "2"}},
       {},
       "",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (example one : examples) {
    one.headers.emplace_back("host", "examplebucket.s3.amazonaws.com");
    one.headers.emplace_back("x-amz-content-sha256", s3_hex(s3_sha256(one.body)));
    EXPECT_EQ(signature_of(signer, one, "20130524T000000Z"), one.signature) << one.name;
  }
}

TEST(S3Signature, IsThatOfThePublishedTestSuite) {
  s3_signer signer({"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""}, "us-east-1",
                   "service");
  const example examples[] = {
      {"plain",
       "GET",
       "/",
       {},
       {},
       "",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"order of parameters",
       "GET",
       "/",
       {{"Param2", "value2"}, {"Param1", "value1"}},
       {},
       "",
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"blanks in headers",
       "GET",
       "/",
       {},
       {{"my-header1", " value1"}, {"my-header2", " \"a   b   c\""}},
       "",
       "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
      {"letters that stay",
       "GET",
       "/-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
       {},
       {},
       "",
       "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f"},
      {"path beyond ASCII",
       "GET",
       "/\u1234",
       {},
       {},
       "",
       "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85"},
      {"query beyond ASCII",
       "GET",
       "/",
       {{"\u1234", "bar"}},
       {},
       "",
       "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04"},
  };
  for (example one : examples) {
    one.headers.emplace_back("host", "example.amazonaws.com");
    EXPECT_EQ(signature_of(signer, one, "20150830T123600Z"), one.signature) << one.name;
  }
}

}  // namespace
