#pragma once

#include "plug/plug_device.h"
#include "plug/product_record.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The maker's products, by the numeric type that names them. Types 8 and 4096 form a pair that
// counts as one product when products are counted, offered or chosen.
enum ProductType : int32_t {
    kProductTarnVex = 8,
    kProductTarnVexWindows = 512,
    kProductVastrelWindows = 2048,
    kProductTarnVexUefi = 4096,
};

// The product type that stays on a plug that held several; 8 and 4096 both stand for the pair.
extern std::atomic<int32_t> g_selectedProductId;

// Whether `productType` is one of the pair 8 and 4096.
bool IsPairType(int32_t productType);
// The other type of the pair: 4096 for 8, 8 for 4096.
int32_t PairPartner(int32_t productType);
// A record's product type: the leading decimal digits of its `productId`, 0 when there are none.
int32_t ProductTypeOf(const ProductRecord& record);

// The name a product is shown under, followed by the suffixes of its feature value (" + Virtual"
// for 4096 with value 1; for 512 one suffix per set bit 0 to 4). With `combine`, types 8 and 4096
// give the pair's name "Tarn-Vex UEFI / Tarn-Vex". Empty for an unknown type.
std::string GetProductDisplayName(int32_t productType, int32_t featureValue, bool combine = false);

// Appends a record for each product whose program file the plug file list holds, in the order
// 512, 2048, 8, 4096.
void ScanPlugProducts(const std::vector<std::string>& plugFiles, ProductList& products, const PlugDevice& plug);

// Appends the record of `productType` when one of its program files is found (for 4096
// "brumdiag.efi", else "brumdiag-x64.efi", else "brumdiag-aa64.efi").
void AddPlugProduct(const std::vector<std::string>& plugFiles, ProductList& products, const PlugDevice& plug,
                    int32_t productType);

// Looks for the first file of the list named `programFile`, in any letter case; the first one
// decides. A UEFI program file in a path that contains "XQJ" (below `record.plugRoot`, in any
// letter case) counts as not found. When found, sets `exeFound` and `installedVersion` (from the
// version resource, else from a version marker, else "--") and returns true.
bool FindProductExecutable(const std::vector<std::string>& plugFiles, ProductRecord& record,
                           std::string_view programFile);

// Deletes, among the files of `g_plugFileList`, the program files of the products other than
// `g_selectedProductId`; the UEFI program files under an "XQJ" folder belong to type 512. Paths are
// judged and reached below `plugRoot`, part by part without following a link. Only regular files
// are deleted; a file that cannot be deleted stays.
void RemoveOtherProductFiles(const std::string& plugRoot);
