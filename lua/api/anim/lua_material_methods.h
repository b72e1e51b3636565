// The material methods of the "GameObject" class: "StartMaterialAnim", "GetMaterialEntry",
// "FindMaterialEntry", "SetMaterialSwap", "CheckMaterialFullyStreamed" and "RequestLoadHighMips".
// Every check comes before a request is posted. VM thread (the game thread).
//
//   LuaMaterialMethods_Register();   // before the Lua server builds its VMs
//   -- shrine:SetMaterialSwap("Mossy"); local e = shrine:FindMaterialEntry("MTL_Shrine",
//   "$material.cst_Glow")
#pragma once

class renMaterial;

/// Hands the rows to the "GameObject" class and readies the "MaterialEntry" class.
void LuaMaterialMethods_Register();

/// Whether every streamed texture of the material holds its whole mip chain (a streamed texture
/// without a streaming slot holds only its base mips).
bool LuaMaterial_IsFullyStreamed(const renMaterial* material);
