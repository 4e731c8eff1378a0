/*
 * DSDT of the virtual board. It publishes the firmware's reserved buffers as
 * named 32-bit constants: RAMB (the variable service's shared buffer), ASFH
 * (the secure-flash block) and ANVM (the variable SMI block). Their
 * addresses must match the RAM regions reserved in sim/devices/acpi_tables.cpp.
 * ANVM is the table's last object, so that its ten bytes end the table
 * (the board option acpi.anvm = at_end cuts the table inside it).
 */
DefinitionBlock ("", "DSDT", 2, "VBOARD", "DESKTOP", 0x00000001)
{
    Name (RAMB, 0x7FE00000)
    Name (ASFH, 0x7FE10000)

    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
            Name (_BBN, Zero)

            Device (SIO1)
            {
                Name (_HID, EisaId ("PNP0A05"))
                Name (_UID, One)

                /* The firmware's own access to the Super I/O index/data pair,
                 * under the global lock like the board utility's. */
                OperationRegion (SIOR, SystemIO, 0x2E, 0x02)
                Field (SIOR, ByteAcc, Lock, Preserve)
                {
                    INDX, 8,
                    DATA, 8
                }

                Method (RDRG, 1, Serialized)
                {
                    INDX = Arg0
                    Return (DATA)
                }
            }
        }
    }

    Name (ANVM, 0x7FE50000)
}
