/*
 * Gives I8080 its virtual-bus member functions by forwarding each one to the templated code in
 * I8080Step.h, instantiated over I8080Bus through the bus pointer, so bus must be set before any
 * call. readRegister and alu turn a runtime code into the compile-time template argument those
 * helpers need.
 */
#include "machine/I8080.h"

#include "machine/I8080Step.h"

// The virtual-bus form of the core: the same template code instantiated over I8080Bus.

int I8080::execute(uint8_t opcode)
{
    return i8080Execute(*this, *bus, opcode);
}

int I8080::step()
{
    return i8080Step(*this, *bus);
}

uint16_t I8080::fetchWord()
{
    return i8080detail::fetchWord(*this, *bus);
}

uint16_t I8080::popWord()
{
    return i8080detail::popWord(*this, *bus);
}

void I8080::pushWord(uint16_t w)
{
    i8080detail::pushWord(*this, *bus, w);
}

uint8_t I8080::readRegister(int code)
{
    // Only the low three bits count, so code 15 reads A just as code 7 does.
    switch (code & 7)
    {
        case 0: return B;
        case 1: return C;
        case 2: return D;
        case 3: return E;
        case 4: return H;
        case 5: return L;
        // Code 6 is memory: it reads the byte addressed by HL through the bus.
        case 6: return bus->read(i8080detail::hl(*this));
        default: return A;
    }
}

void I8080::alu(int operation, uint8_t operand)
{
    switch (operation & 7)
    {
        case 0: i8080detail::alu<0>(*this, operand); break;
        case 1: i8080detail::alu<1>(*this, operand); break;
        case 2: i8080detail::alu<2>(*this, operand); break;
        case 3: i8080detail::alu<3>(*this, operand); break;
        case 4: i8080detail::alu<4>(*this, operand); break;
        case 5: i8080detail::alu<5>(*this, operand); break;
        case 6: i8080detail::alu<6>(*this, operand); break;
        default: i8080detail::alu<7>(*this, operand); break;
    }
}
