// Sample data for the gallery of controls, the sample report and their
// screenshots: a few countries with flags, athletes with photos and
// comments, events, heats and their results, over the framework's in-memory
// test dataset. Heats and results are linked master to detail.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "platform/data/data_source.h"
#include "platform/ui/testing/blob_test_dataset.h"

namespace qvx::testing {

struct TSampleData {
    TSampleData();
    ~TSampleData();
    TSampleData(const TSampleData&) = delete;
    TSampleData& operator=(const TSampleData&) = delete;

    TComponent Owner{nullptr};
    // Countries: Code, Country, Abbrv, Flag.
    BlobTestDataSet* Countries;
    // Athletes: Code, LastFirst, FirstName, LastName, Country, Born, IsActive, Comments, Pic.
    BlobTestDataSet* Athletes;
    // Events: Code (number), Event, Title, IsRace, IsRelay.
    BlobTestDataSet* Events;
    // Heats: Heat, Event, Title, Wind, Logo.
    BlobTestDataSet* Heats;
    // Results (detail of Heats on Heat): Result, Heat, Cnt, Position, Athlete, Country, Mark.
    BlobTestDataSet* Results;
    TDataSource* DSCountries;
    TDataSource* DSAthletes;
    TDataSource* DSEvents;
    TDataSource* DSHeats;
    TDataSource* DSResults;
};

// A small picture, PNG-encoded: a flag of three bands, or a head-and-shoulders
// silhouette on a coloured ground.
QByteArray SampleFlag(int seed);
QByteArray SamplePhoto(int seed);

// The sample report's layout (the championship's heats with their results,
// grouped by event, with a logo, page numbers and totals), over "Heats" and
// "Results".
QByteArray SampleReportLayout();

}  // namespace qvx::testing
