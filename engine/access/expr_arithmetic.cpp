/*
 * Computes the arithmetic, bit and mathematical nodes of an expression tree. Evaluate copies the
 * first child's value into Result and lets the variant's own operations change it in place,
 * fetching further operands from the other children. Add, multiply and divide fetch theirs through
 * Operand, which swaps a constant for a kept, already converted copy. GetDataType and GetDataSize
 * derive the declared result from the node kind and the children.
 */
#include "engine/access/expr_arithmetic.h"

#include <cstring>

#include "engine/foundation/exception.h"
#include "engine/foundation/types.h"
#include "engine/foundation/variant_convert.h"

namespace qvx {

namespace {

// Numeric types whose arithmetic reads both operands in the common type
// itself (currency is read as a double, so it is left out).
bool IsPlainNumeric(uint8_t t) {
    return IsIntegerBaseFieldType(t) || (t >= bftSingle && t <= bftExtended);
}

}  // namespace

const TQVXVariant& TQVXConvertedOperand::For(const TQVXVariant& running,
                                             const TQVXVariant& operand) {
    const uint8_t rt = running.BaseType, ot = operand.BaseType;
    if (rt == ot || running.IsNull() || operand.IsNull() || !IsPlainNumeric(rt) ||
        !IsPlainNumeric(ot) || operand.DataSize > kMaxBytes)
        return operand;
    // The sizes are compared before the bytes: sourceSize_ never exceeds kMaxBytes, so once both
    // agree memcmp stays inside the two buffers.
    if (valid_ && runningType_ == rt && sourceType_ == ot && sourceSize_ == operand.DataSize &&
        std::memcmp(sourceBytes_, operand.Data, static_cast<size_t>(sourceSize_)) == 0)
        return converted_;
    // The kept copy is given up before it is touched, so a cast that throws or a result refused
    // below cannot be handed out by the next call.
    valid_ = false;
    // For a Double running value and an integer operand the common type is Double, so a copy is
    // made. An operand already in the common type has nothing to convert.
    const uint8_t common = GetCommonBaseType(rt, ot);
    // The converted copy must meet the running value in that same type, and be
    // read there as the operand's own conversion would be.
    if (common == ot || !IsPlainNumeric(common) || GetCommonBaseType(rt, common) != common)
        return operand;
    try {
        converted_.Assign(operand, true);
        converted_.CastTo(common);
    } catch (...) {
        // The operation converts the operand itself and raises as it always has.
        return operand;
    }
    // A cast that ended in null or in fewer bytes than the common type takes is of no use as a
    // number, so the plain operand goes through.
    if (converted_.IsNull() || converted_.DataSize < GetValueByteSize(common, 0)) return operand;
    runningType_ = rt;
    sourceType_ = ot;
    sourceSize_ = operand.DataSize;
    std::memcpy(sourceBytes_, operand.Data, static_cast<size_t>(sourceSize_));
    valid_ = true;
    return converted_;
}

const TQVXVariant& TQVXExprNodeArithmetic::Operand(int32_t i) {
    TQVXExprNode* child = Child(i);
    TQVXVariant& value = child->Evaluate();
    // The slots are held by pointer, so growing the vector does not move a converted copy that was
    // already handed out by reference.
    while (constants_.size() < Children.size())
        constants_.push_back(std::make_unique<ConstantChild>());
    ConstantChild& c = *constants_[static_cast<size_t>(i)];
    // The cast to a constant node runs only when another node stands at this place than last time;
    // otherwise one pointer comparison settles it.
    if (c.Node != child) {
        c.Node = child;
        c.IsConstant = dynamic_cast<TQVXExprNodeConst*>(child) != nullptr;
    }
    // Result is the running value here, so Operand may be called only after Evaluate has put the
    // first operand there. In F + 1 + 2 each constant is matched to the type reached so far.
    return c.IsConstant ? c.Converted.For(Result, value) : value;
}

TQVXVariant& TQVXExprNodeArithmetic::Evaluate() {
    Result.Assign(Child(0)->Evaluate(), true);
    switch (Kind) {
        case ekAdd:
            for (int32_t i = 1; i < ChildCount(); ++i) Result.Add(Operand(i));
            return Result;
        // One offset serves every unsigned type because the signed types from bftInt16 on are
        // taken to stand in the same order as the unsigned ones from bftUInt8 on. Reordering the
        // enumeration would pick wrong targets.
        case ekNegate:
            // An unsigned value is negated in the next wider signed type, so
            // that -W of a Word 3 is -3 rather than the bits of -3 in a Word.
            if (Result.BaseType >= bftUInt8 && Result.BaseType <= bftUInt32)
                Result.CastTo(static_cast<uint8_t>(Result.BaseType - bftUInt8 + bftInt16));
            Result.Negate();
            return Result;
        case ekMultiply: Result.Multiply(Operand(1)); return Result;
        case ekDivide: Result.Divide(Operand(1)); return Result;
        case ekBitNot: Result.BitNot(); return Result;
        case ekBitAnd: Result.BitAnd(Child(1)->Evaluate()); return Result;
        case ekBitOr: Result.BitOr(Child(1)->Evaluate()); return Result;
        case ekShiftLeft: Result.ShiftLeft(Child(1)->Evaluate()); return Result;
        case ekShiftRight: Result.ShiftRight(Child(1)->Evaluate()); return Result;
        case ekBitXor: Result.BitXor(Child(1)->Evaluate()); return Result;
        case ekAbs: Result.Abs(); return Result;
        case ekCeil: Result.Ceil(); return Result;
        case ekFloor: Result.Floor(); return Result;
        case ekSign: Result.Sign(); return Result;
        case ekMod:
        case ekPower:
            // Changing the child's own variant would be lasting for a constant, whose value lives
            // in its Result and is read again for the next row.
            second_.Assign(Child(1)->Evaluate(), true);
            if (Kind == ekMod)
                Result.Modulo(second_);
            else
                Result.Power(second_);
            return Result;
        case ekRandom:
            if (ChildCount() == 0) {
                Result.Random();
            } else {
                // The bound moves to second_ first, because Random writes its outcome into Result,
                // where the bound was.
                second_.Assign(Result, true);
                Result.Random(second_);
            }
            return Result;
        case ekRound:
            if (ChildCount() > 1)
                Result.Round(Child(1)->Evaluate());
            else
                Result.Round();
            return Result;
        case ekTrunc:
            if (ChildCount() > 1)
                Result.Trunc(Child(1)->Evaluate());
            else
                Result.Trunc();
            return Result;
        case ekHex: {
            uint8_t prefix = 0;
            if (ChildCount() > 1) {
                TQVXVariant& p = Child(1)->Evaluate();
                // A null prefix argument counts as 0, the same as no argument.
                if (!p.IsNull()) prefix = static_cast<uint8_t>(p.GetAsInteger());
            }
            Result.ConvertToHex(prefix);
            return Result;
        }
        default: RaiseUnknownOperator(30121, Kind);
    }
}

uint8_t TQVXExprNodeArithmetic::GetDataType() {
    switch (Kind) {
        case ekCeil:
        case ekFloor: return 7;  // Integer
        case ekMod: return 8;    // LargeInt
        case ekPower:
            return IsIntegerBaseFieldType(AdvancedToBaseFieldType(Child(0)->GetDataType())) ? 8
                                                                                           : 22;
        case ekRandom: return ChildCount() == 0 ? 22 : 7;
        case ekRound:
        case ekTrunc: return ChildCount() > 1 ? 22 : 8;
        case ekHex: return 1;  // Char
        case ekAbs:
        case ekSign: return Child(0)->GetDataType();
        default: return CommonChildType();
    }
}

int32_t TQVXExprNodeArithmetic::GetDataSize() {
    if (Kind != ekHex) return TQVXExprNode::GetDataSize();
    const uint8_t type = Child(0)->GetDataType();
    int32_t size = 0;
    switch (type) {
        case 1: case 2: case 3: case 4: case 33: case 34: case 35: {
            const int32_t s = Child(0)->GetDataSize();
            // A text child of size 10 gives 2 * 10 + 2 = 22; one that reports no size gets 1024.
            size = s <= 0 ? 1024 : 2 * s + 2;
            break;
        }
        // The fixed sizes are two hex digits per byte plus one: 2 * 2 + 1 = 5 for a Word (10), 2 *
        // 4 + 1 = 9 for an Integer (7), 2 * 8 + 1 = 17 for a LargeInt (8).
        case 5: case 9: case 13: case 17: size = 3; break;
        case 6: case 10: case 14: case 18: size = 5; break;
        case 7: case 11: case 12: case 15: case 19: size = 9; break;
        case 8: case 16: size = 17; break;
        default: return 0;
    }
    if (ChildCount() > 1) {
        // Only a constant prefix is known before a row is evaluated. With prefix 2 an Integer
        // comes to 9 + 2 = 11.
        auto* prefix = dynamic_cast<TQVXExprNodeConst*>(Child(1));
        if (prefix && !prefix->Result.IsNull()) {
            const int32_t p = prefix->Result.GetAsInteger();
            if (p == 2) size += 2;
            else if (p == 1) size += 1;
        }
    }
    return size;
}

}  // namespace qvx
